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
    if (signal_ignored(signal_number)) {
        return false;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_mask = *blocked;
    action.sa_flags = SA_ONSTACK;
    return sigaction(signal_number, &action, nullptr) == 0;
}

void add_ending_signals(sigset_t* set) {
    for (int signal_number : ENDING_SIGNALS) {
        sigaddset(set, signal_number);
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(set, signal_number);
    }
}

bool signal_ignored(int signal_number) {
    struct sigaction found;
    return sigaction(signal_number, nullptr, &found) == 0 && (found.sa_flags & SA_SIGINFO) == 0 &&
           found.sa_handler == SIG_IGN;
}

void handle_ending_signals(void (*handler)(int)) {
    // One ending signal at a time: a second one waits until the first has restored.
    sigset_t ending;
    sigemptyset(&ending);
    add_ending_signals(&ending);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending, signal_number) == 1) {
            handle_unless_ignored(signal_number, handler, &ending);
        }
    }
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}
