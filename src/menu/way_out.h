// The way out: the regular end, and the end an ending signal makes.
//
// The menu room: the program itself, above every other room. The ending-signal handler is
// here because it alone may call every room below: it puts the kernel's log level back,
// ends the running command and restores the terminal.
#pragma once

// A regular end: what was written leaves for the terminal (a second at most), the terminal
// is restored, and the process exits with `status`.
[[noreturn]] void console_exit(int status);

// What an ending signal does to the menu; console_init installs it. Async-signal-safe.
void on_ending_signal(int signal_number);
