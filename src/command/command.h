// Running a command: in a process group of its own with the terminal handed to it, its
// stops, its end, and everything it started ended with the menu.
//
// The command room: uses the terminal and mechanisms rooms below it.
#pragma once

#include <sys/types.h>

// Runs a command line through the shell, with the terminal as it was found, and waits.
// Returns its wait status, or COMMAND_NOT_STARTED when no process could be made for it.
constexpr int COMMAND_NOT_STARTED = -1;
int run_command(const char* command_line);
// The same for `program` with `arguments` (argv, ending in nullptr), run without a shell;
// `in_child`, when given, is called with `data` in the new process just before the exec.
int run_program(const char* program, char* const arguments[], void (*in_child)(void*), void* data);
// What a watch over a running command says: go on looking, look no more, or end it.
enum CommandWatch { WATCH_GO_ON, WATCH_DONE, WATCH_END };
// For the next run_program alone: while the command runs, `watch` is called with its pid
// and `data` every tenth of a second until it says WATCH_DONE. On WATCH_END the command is
// ended as an ending signal to the menu ends it (SIGTERM, then SIGKILL after a second), and
// run_program returns its wait status.
void watch_next_command(CommandWatch (*watch)(pid_t pid, void* data), void* data);

// From a signal handler: passes `signal_number` on to the running command, if any, and to
// every process below the menu, waits a short while for them to end, and kills what is left.
void end_running_command(int signal_number);
// Sends `signal_number` to every process below this one (read from /proc) and to each of
// their process groups but this one's; 0 only counts them. Returns how many there are,
// zombies left out. Async-signal-safe.
int signal_descendants(int signal_number);
// Makes this process the one that orphans below it go to (a child subreaper), so that
// nothing a command leaves behind escapes signal_descendants.
void adopt_orphans();
// Reaps every child that has ended, adopted orphans included.
void reap_adopted();

// The TERM the commands get when the menu was started without one (by an init, on a console
// of its own): "linux" on a virtual terminal, "vt220" on anything else, as gettys give.
void give_commands_a_terminal_type(bool virtual_terminal);
