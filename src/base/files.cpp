// The file system: the program's own path, the current directory, PATH, regular files.
#include "base/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries the directories of PATH from left to right and stops at the first that holds an executable
// regular file of this name; `out` then gets its path with links resolved.
bool find_file_in_path(const char* name, char* out) {
    const char* search = std::getenv("PATH");
    if (search == nullptr) {
        return false;
    }
    char candidate[FULL_PATH_SIZE];
    std::size_t name_length = std::strlen(name);
    while (true) {
        const char* end = std::strchr(search, ':');
        std::size_t dir_length = end ? static_cast<std::size_t>(end - search) : std::strlen(search);
        // An empty entry stands for the current directory: in "/bin::/sbin" the second one is
        // searched as ".".
        const char* dir = dir_length == 0 ? "." : search;
        std::size_t used = dir_length == 0 ? 1 : dir_length;
        // Leaves room for the slash and the terminating NUL; a candidate too long is passed over,
        // not cut, since a cut path could name another file.
        if (used + 1 + name_length < sizeof candidate) {
            std::memcpy(candidate, dir, used);
            candidate[used] = '/';
            std::memcpy(candidate + used + 1, name, name_length + 1);
            struct stat info;
            // Directories can pass the X_OK test too, so the file type is checked first.
            if (stat(candidate, &info) == 0 && S_ISREG(info.st_mode) &&
                access(candidate, X_OK) == 0 && realpath(candidate, out) != nullptr) {
                return true;
            }
        }
        if (end == nullptr) {
            return false;
        }
        search = end + 1;
    }
}

} // namespace

bool get_program_full_path(const char* program_path, char* out, std::size_t capacity) {
    if (capacity < 2) {
        return false;
    }
    ssize_t length = readlink("/proc/self/exe", out, capacity - 1);
    // readlink adds no NUL and cuts without saying so. A result that fills all capacity - 1 bytes
    // may be a cut one, so it is not used.
    if (length > 0 && static_cast<std::size_t>(length) < capacity - 1) {
        out[length] = '\0';
        return true;
    }
    // No /proc (early in boot, or not Linux): work it out from the command line.
    if (capacity < FULL_PATH_SIZE) {
        // realpath is not told the size of `out`, so a smaller buffer could be overrun.
        return false;
    }
    return resolve_program_path(program_path, out);
}

bool resolve_program_path(const char* program_path, char* out) {
    if (program_path == nullptr || program_path[0] == '\0') {
        return false;
    }
    static_assert(FULL_PATH_SIZE >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
    if (std::strchr(program_path, '/') != nullptr) {
        return realpath(program_path, out) != nullptr;
    }
    return find_file_in_path(program_path, out);
}

bool get_current_directory(char* out, std::size_t capacity) {
    return getcwd(out, capacity) != nullptr;
}

std::FILE* open_regular_file(const char* path, OpenError* error) {
    int failure = 0;
    bool not_regular = false;
    // Non-blocking, so that a FIFO in the INI's place cannot stall the start-up.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    std::FILE* file = nullptr;
    struct stat info;
    if (fd < 0) {
        failure = errno;
    } else if (fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode)) {
        // EISDIR stands for every kind that is not regular; `not_regular` keeps a pipe or device
        // apart from a real directory in `error`.
        failure = EISDIR;
        not_regular = !S_ISDIR(info.st_mode);
    } else {
        int flags = fcntl(fd, F_GETFL);
        if (flags != -1) {
            // The flag was needed only for the open; the caller gets an ordinary blocking stream.
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        file = fdopen(fd, "r");
        failure = file == nullptr ? errno : 0;
    }
    if (file == nullptr && fd >= 0) {
        // Once fdopen succeeds the stream owns the descriptor; until then it must be closed here.
        close(fd);
    }
    if (error != nullptr) {
        *error =
            not_regular ? OpenError{OPEN_NOT_REGULAR, 0} : OpenError{OPEN_SYSTEM_ERROR, failure};
    }
    if (failure != 0) {
        // Set again last, because close may have changed errno since the failure was noted.
        errno = failure;
    }
    return file;
}

const char* initrd_release_path = "/etc/initrd-release";

bool in_initramfs() {
    // A null or empty path means no initramfs, without asking the file system.
    return initrd_release_path != nullptr && initrd_release_path[0] != '\0' &&
           access(initrd_release_path, F_OK) == 0;
}

bool running_as_root() {
    // The effective user counts, so a set-user-ID root program is root here whoever started it.
    return geteuid() == 0;
}
