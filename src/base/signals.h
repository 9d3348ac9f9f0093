// Signals: the set whose default action ends the process, handlers that leave what the
// caller ignored ignored, and terminal calls that a background process may make.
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

// The signals whose default action ends the process, real-time ones included.
void for_each_ending_signal(void (*visit)(int signal_number, void* data), void* data);
// Installs `handler` for each of them that is not ignored (what the caller ignored stays
// ignored), each blocking the others while it runs.
void handle_ending_signals(void (*handler)(int));
// Makes `group` the foreground process group of the terminal `fd`, with SIGTTOU held, since
// a process in the background may not otherwise do it. Async-signal-safe.
bool give_terminal_to(int fd, pid_t group);
