// What the console files share among themselves; the rest of the program uses console.h.
#pragma once

#include "console/console.h"

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;

// Set by console_init: whether standard input and output are terminals.
extern bool input_is_terminal;
extern bool output_is_terminal;
// Set by console_init: the terminal turns Enter (CR) into a line feed, as found.
extern bool enter_arrives_as_line_feed;
// Set by console_init: the menu's parent, and the process group in the foreground of the
// terminal on standard input (-1 when that is not the controlling terminal).
extern pid_t parent_at_start;
extern pid_t found_foreground;

// Output straight to the terminal, past the stdout buffer, which goes the same way. What
// the output cannot take within `wait_ms` is dropped (once output has been found held, it
// is not waited for again until a write goes through). Returns whether all was written.
bool output_parts(struct iovec* parts, int count, long wait_ms);
bool output_write(const char* data, std::size_t length, long wait_ms);
// Text and one-off sequences wait this long for room; the countdown never waits.
constexpr long OUTPUT_TEXT_WAIT_MS = 200;
// output_write with the text wait.
bool write_all(const char* data, std::size_t length);
// Sets up the output and standard output's buffering; called by console_init.
void output_init();
// Before a command: standard output flushed and nothing of the menu's left to write.
void output_settle();

// Around a command: the terminal goes back to the mode and file status flags found at
// start-up, and the menu's mode comes back afterwards, whatever the command left behind.
// The found mode is put back by the command's process once its group has the terminal
// (terminal_found_mode_in_command), so that no key typed for the command can reach the
// menu's group in line mode meanwhile.
void terminal_hand_over();
void terminal_found_mode_in_command();
void terminal_take_back();
// The window size comes from a cache that SIGWINCH marks stale. Watching starts in
// console_init; a command may have resized the window while SIGWINCH went to it, so after
// each command the cache is marked stale by hand.
void screen_watch_size();
void screen_size_may_have_changed();

// Puts the foreground, the mode and the file status flags found at start-up back;
// async-signal-safe.
void terminal_restore_found();
// Gives the foreground back to the process group that had it at start-up (to the menu's
// own when that one is gone); async-signal-safe.
void foreground_back();
// Makes `group` the foreground process group of the terminal `fd`, with SIGTTOU held, since
// a process in the background may not otherwise do it. Async-signal-safe.
bool give_terminal_to(int fd, pid_t group);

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

// The signals whose default action ends the process, real-time ones included.
void for_each_ending_signal(void (*visit)(int signal_number, void* data), void* data);
// Installs `handler` for each of them that is not ignored (what the caller ignored stays
// ignored), each blocking the others while it runs.
void handle_ending_signals(void (*handler)(int));

// The run directory, /run/morvane, made by root (0755) when missing: its descriptor, or -1
// when there is none, or it could be changed by others than root (said once, on standard
// error) and so is not used. Looked at once per process.
int run_directory();
// Opens the regular file `name` in it with `flags` (O_NOFOLLOW and O_CLOEXEC added; made
// 0600 with O_CREAT); -1 when there is no run directory to use or the open fails.
int run_directory_open(const char* name, int flags);
// Removes `name` from the run directory already looked at; async-signal-safe.
bool run_directory_unlink(const char* name);

// The wait in the keyboard also ends when this descriptor becomes readable (another
// console has decided); -1: none.
int decision_watch_fd();
