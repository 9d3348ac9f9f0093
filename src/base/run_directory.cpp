// The run directory: what menus started at once share, the terminals' locks and the console
// level the first holder found. Root creates and writes files there, so it is used only
// when nobody but root could have put a name in it (or a link that aims root's writes at
// another file), judged as the INI file is; its files are opened below it, never through a
// link.
#include "base/run_directory.h"

#include "base/report.h"

#include "base/trust.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Not yet looked at; after that the directory's descriptor, or -1 when there is none to use.
constexpr int NOT_LOOKED_AT = -2;
int directory_fd = NOT_LOOKED_AT;

} // namespace

int run_directory() {
    if (directory_fd != NOT_LOOKED_AT) {
        return directory_fd;
    }
    bool made = mkdir(RUN_DIRECTORY, 0755) == 0;
    char reason[TRUST_REASON_SIZE];
    directory_fd = open_trusted_directory(RUN_DIRECTORY, 0, reason, sizeof reason);
    // Said when the directory is unfit: others could change it, it is a link or no directory.
    // Missing and not to be made (no /run, not root), or not to be examined now (no
    // descriptor left), it is no fault of its own: nothing is shared then, as before.
    if (directory_fd < 0 && (errno == EPERM || errno == ELOOP || errno == ENOTDIR)) {
        tell_problem("%s refused, going on without its locks: %s", RUN_DIRECTORY, reason);
    }
    if (directory_fd >= 0 && made) {
        fchmod(directory_fd, 0755); // whatever the umask took away
    }
    return directory_fd;
}

int run_directory_open(const char* name, int flags) {
    int directory = run_directory();
    if (directory < 0) {
        return -1;
    }
    int fd = openat(directory, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool run_directory_unlink(const char* name) {
    return directory_fd >= 0 && unlinkat(directory_fd, name, 0) == 0;
}
