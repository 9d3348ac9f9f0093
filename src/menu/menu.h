// The menu table and the menu screen.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MENU_SLOTS = 10; // indexed by menu number; slot 0 is never used

struct MenuEntry {
    char title[80];    // shown on the entry's line; empty: the entry is not shown
    char command[128]; // run when chosen; empty: choosing the entry only beeps
};

extern MenuEntry menu_table[MENU_SLOTS];
// Remaining time in tenths of a second, one per pass of the countdown loop.
extern std::uint16_t countdown_ticks;

// (seconds x 10) mod 65536, the product taken as a 32-bit signed integer would give it,
// computed without signed overflow.
std::uint16_t ticks_for_timeout(std::int32_t seconds);
// The longest timeout whose tenths fit the countdown's 16 bits; longer ones wrap.
constexpr std::int32_t LONGEST_TIMEOUT_SECONDS = UINT16_MAX / 10;

// Slot 1 is always the shell, whatever the INI file says.
constexpr int SHELL_SLOT = 1;
constexpr char SHELL_TITLE[] = "OS/2 Shell";
// The variables that may name the shell, in the order they are asked, and the shell
// when neither is set.
inline constexpr const char* SHELL_VARIABLES[] = {"COMSPEC", "SHELL"};
constexpr char DEFAULT_SHELL[] = "/bin/sh";

// Puts the shell entry into slot 1: the shell named by COMSPEC, else SHELL, else /bin/sh.
void set_shell_entry();
// The variable that names that shell, "COMSPEC" or "SHELL"; nullptr when neither is set
// and the shell is /bin/sh.
const char* shell_variable();

// An entry's line on the menu, "\tN) title\n", into `line` of `size` bytes; a tab, the
// number, ") ", the longest title and the line feed take MENU_LINE_SIZE.
constexpr std::size_t MENU_LINE_SIZE = 8 + sizeof(MenuEntry::title);
void format_entry_line(char* line, std::size_t size, int slot, const char* title);
// The column the cursor stands in after `title` on slot `slot`'s menu line, on a screen
// wide enough never to wrap it: the width the line needs.
int entry_line_width(int slot, const char* title);
// The line that stands below the prompt while entry `slot` runs, so that a command that
// waits never looks like a machine that hangs: "Running entry 7, Text mode this once
// (Ctrl+C ends it)" (Ctrl+D for the shell), without a line feed. A title too long for
// `columns` is cut at a character's end, with "...".
constexpr std::size_t RUNNING_LINE_SIZE = 160;
void format_running_line(char* line, std::size_t size, int slot, const char* title,
                         std::uint16_t columns);

// The line below the entries, with the empty lines around it.
extern const char MENU_EXIT_LINES[];

// Clears the screen, prints the menu and restarts the countdown. The cursor is left at
// column 0 of the row below the prompt.
void show_menu();

// A cursor position as worked out from the text written, for a terminal that does not
// answer the position request. `wrap_pending`: a character went into the last column, and
// the next one starts a new row.
struct ScreenPosition {
    std::uint16_t row;
    std::uint16_t column;
    bool wrap_pending;
};
// Where the last show_menu left the cursor: it clears the screen and draws from the top
// left, so this is known whether or not the terminal answers.
extern ScreenPosition menu_end_position;
// Moves `position` over `text` as a terminal of `rows` by `columns` cells shows it: a line
// feed goes to column 0 of the next row, a tab to the next multiple of 8, a line longer
// than the row wraps, the bottom row scrolls. UTF-8 continuation bytes and other control
// characters take no cell.
void advance_position(ScreenPosition* position, const char* text, std::uint16_t rows,
                      std::uint16_t columns);
