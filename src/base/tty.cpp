// Terminal calls that neither stop the menu in the background nor fail on a signal.
#include "base/tty.h"

#include <cerrno>
#include <unistd.h>

void hold_terminal_stop(sigset_t* old_mask) {
    sigset_t hold;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTTOU);
    sigprocmask(SIG_BLOCK, &hold, old_mask);
}

void release_terminal_stop(const sigset_t* old_mask) {
    sigprocmask(SIG_SETMASK, old_mask, nullptr);
}

bool give_terminal_to(int fd, pid_t group) {
    sigset_t old_mask;
    hold_terminal_stop(&old_mask);
    bool given = tcsetpgrp(fd, group) == 0;
    release_terminal_stop(&old_mask);
    return given;
}

bool set_terminal_mode(int fd, const struct termios* mode) {
    int result;
    do {
        result = tcsetattr(fd, TCSANOW, mode);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
