// Signals: the set whose default action ends the process, and handlers that leave what the
// caller ignored ignored.
//
// The mechanisms room: includes nothing of the project's own.
#pragma once

#include <csignal>
#include <sys/types.h>

// Installs `handler` (on the alternate stack, `blocked` held while it runs) unless the
// signal is ignored: a signal the caller ignored (a boot script protecting itself) stays
// ignored. Across exec a signal is either ignored or has its default action; a handler found
// here is a runtime's of our own (a sanitizer's).
bool handle_unless_ignored(int signal_number, void (*handler)(int), const sigset_t* blocked);

// Sets `handler` (SIG_DFL, SIG_IGN or a function) for `signal_number`, blocking nothing
// more while it runs. Async-signal-safe.
void set_handler(int signal_number, void (*handler)(int));

// Adds to `set` the signals whose default action ends the process, real-time ones included.
void add_ending_signals(sigset_t* set);
// Whether `signal_number` is ignored (SIG_IGN, not a handler with SA_SIGINFO).
bool signal_ignored(int signal_number);
// Installs `handler` for each of them that is not ignored (what the caller ignored stays
// ignored), each blocking the others while it runs.
void handle_ending_signals(void (*handler)(int));
