// What the console files share among themselves; the rest of the program uses console.h.
#pragma once

#include <cstddef>

constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;

// Set by console_init: whether standard input and output are terminals.
extern bool input_is_terminal;
extern bool output_is_terminal;
// Set by console_init: the terminal turns Enter (CR) into a line feed, as found.
extern bool enter_arrives_as_line_feed;

// Monotonic milliseconds, for waits and the Escape delay.
long now_ms();
// Writes all of `data` straight to the terminal, past the stdout buffer.
bool write_all(const char* data, std::size_t length);

// Around a command: the terminal goes back to the mode found at start-up, and the menu's
// mode comes back afterwards, whatever the command left behind.
void terminal_hand_over();
void terminal_take_back();
