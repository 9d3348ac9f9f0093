// Terminal calls as the menu makes them: from the background too, and whatever signal
// comes meanwhile.
//
// The mechanisms room: includes nothing of the project's own.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <termios.h>

// Holds SIGTTOU, so that a process in the background may change the terminal, and gives
// the mask to put back in `old_mask`. Async-signal-safe.
void hold_terminal_stop(sigset_t* old_mask);
// Puts the mask held by hold_terminal_stop back. Async-signal-safe.
void release_terminal_stop(const sigset_t* old_mask);
// Makes `group` the foreground process group of the terminal `fd`, with SIGTTOU held, since
// a process in the background may not otherwise do it. Async-signal-safe.
bool give_terminal_to(int fd, pid_t group);
// Sets `mode` on the terminal `fd` at once, again when a signal interrupts the call.
// Async-signal-safe.
bool set_terminal_mode(int fd, const struct termios* mode);
