// The ending signals, and handlers that keep what the caller ignored ignored.
#include "base/signals.h"

#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// Signals whose default action ends the process, besides the real-time ones.
const int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGSYS, SIGPROF, SIGPOLL, SIGVTALRM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

} // namespace

bool handle_unless_ignored(int signal_number, void (*handler)(int), const sigset_t* blocked) {
    struct sigaction found;
    if (sigaction(signal_number, nullptr, &found) != 0 ||
        ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN)) {
        return false;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_mask = *blocked;
    action.sa_flags = SA_ONSTACK;
    return sigaction(signal_number, &action, nullptr) == 0;
}

void for_each_ending_signal(void (*visit)(int signal_number, void* data), void* data) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : ENDING_SIGNALS) {
        sigaddset(&ending, signal_number);
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&ending, signal_number);
    }
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending, signal_number) == 1) {
            visit(signal_number, data);
        }
    }
}

void handle_ending_signals(void (*handler)(int)) {
    // One ending signal at a time: a second one waits until the first has restored.
    struct Installing {
        sigset_t ending;
        void (*handler)(int);
    } installing;
    sigemptyset(&installing.ending);
    installing.handler = handler;
    for_each_ending_signal(
        [](int signal_number, void* data) {
            sigaddset(&static_cast<Installing*>(data)->ending, signal_number);
        },
        &installing);
    for_each_ending_signal(
        [](int signal_number, void* data) {
            Installing* with = static_cast<Installing*>(data);
            handle_unless_ignored(signal_number, with->handler, &with->ending);
        },
        &installing);
}

bool give_terminal_to(int fd, pid_t group) {
    sigset_t hold;
    sigset_t old_mask;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTTOU);
    sigprocmask(SIG_BLOCK, &hold, &old_mask);
    bool given = tcsetpgrp(fd, group) == 0;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return given;
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}
