// The INI file as the menu reads it: through the trust walk when its commands run as root.
#include "root/menu_file.h"

#include "base/files.h"
#include "base/trust.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

bool menu_file_checked() {
    return running_as_root();
}

std::FILE* open_menu_file(const char* path, OpenError* error, char* refusal,
                          std::size_t refusal_size) {
    if (refusal_size > 0) {
        refusal[0] = '\0';
    }
    if (!menu_file_checked()) {
        return open_regular_file(path, error);
    }
    char reason[TRUST_REASON_SIZE];
    int fd = open_trusted_file(path, 0, reason, sizeof reason);
    int failure = errno;
    std::FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
    OpenError why = {OPEN_SYSTEM_ERROR, 0};
    if (fd >= 0 && file == nullptr) {
        failure = errno;
        close(fd);
        why.system_error = failure;
    } else if (file != nullptr) {
        failure = 0;
    } else if (failure == EPERM) {
        if (refusal_size > 0) {
            std::snprintf(refusal, refusal_size, "%s", reason);
        }
        why.failure = OPEN_REFUSED;
    } else if (failure == EISDIR) {
        // The walk says "no regular file" for both; the message tells them apart.
        struct stat info;
        if (stat(path, &info) == 0 && !S_ISDIR(info.st_mode)) {
            why.failure = OPEN_NOT_REGULAR;
        } else {
            why.system_error = EISDIR;
        }
    } else {
        why.system_error = failure;
    }
    if (error != nullptr) {
        *error = why;
    }
    if (failure != 0) {
        errno = failure;
    }
    return file;
}
