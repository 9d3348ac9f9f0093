// The menu screen: the entries drawn, the countdown's ticks, and where the cursor stands.
//
// The menu room: the program itself, above every other room.
#pragma once

#include "config/menu_table.h"
#include "terminal/position.h"

#include <cstddef>
#include <cstdint>

// Remaining time in tenths of a second, one per pass of the countdown loop.
extern CountdownTicks countdown_ticks;

// The line that stands below the prompt while entry `slot` runs, so that a command that
// waits never looks like a machine that hangs: "Running entry 7, Text mode this once
// (Ctrl+C ends it)" (Ctrl+D for the shell), without a line feed. A title too long for
// `columns` is cut at a character's end, with "...".
constexpr std::size_t RUNNING_LINE_SIZE = 160;
void format_running_line(char* line, std::size_t size, int slot, const char* title,
                         std::uint16_t columns);

// Clears the screen, prints the menu and restarts the countdown. The cursor is left at
// column 0 of the row below the prompt.
void show_menu();

// Where the last show_menu left the cursor: it clears the screen and draws from the top
// left, so this is known whether or not the terminal answers.
extern ScreenPosition menu_end_position;
