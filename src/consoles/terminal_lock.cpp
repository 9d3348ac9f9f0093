// One menu on a terminal: a lock in the run directory by the terminal's device number.
#include "consoles/consoles.h"

#include "base/run_directory.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

int lock_fd = -1;

} // namespace

bool terminal_lock() {
    struct stat info;
    if (fstat(INPUT_FD, &info) != 0 || !S_ISCHR(info.st_mode) || isatty(INPUT_FD) != 1) {
        return true;
    }
    if (lock_fd < 0) {
        char name[48];
        std::snprintf(name, sizeof name, "tty-%u-%u.lock", major(info.st_rdev),
                      minor(info.st_rdev));
        lock_fd = run_directory_open(name, O_RDWR | O_CREAT);
        if (lock_fd < 0) {
            return true; // no place for the lock (not root, no /run, refused): nothing to guard
        }
    }
    while (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
    return true;
}

void terminal_unlock() {
    if (lock_fd >= 0) {
        flock(lock_fd, LOCK_UN);
    }
}
