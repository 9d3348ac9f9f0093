// The terminal handed to a command and taken back: what the command room needs of the
// terminal room.
//
// The terminal room: uses only the mechanisms room.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Set by console_init: the menu's parent, and the process group in the foreground of the
// terminal on standard input (-1 when that is not the controlling terminal).
extern pid_t parent_at_start;
extern pid_t found_foreground;

// output_write with the text wait.
bool write_all(const char* data, std::size_t length);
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
// A command may have resized the window while SIGWINCH went to it: after each command the
// screen's size is looked up again.
void screen_size_may_have_changed();
