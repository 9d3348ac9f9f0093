// The menu table: the entries the INI file fills, slot 1 the shell's.
//
// The configuration room: uses the root, terminal and mechanisms rooms below it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MENU_SLOTS = 10; // indexed by menu number; slot 0 is never used

struct MenuEntry {
    char title[80];    // shown on the entry's line; empty: the entry is not shown
    char command[128]; // run when chosen; empty: choosing the entry only beeps
};

extern MenuEntry menu_table[MENU_SLOTS];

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

// Remaining time in tenths of a second, as the countdown counts it.
using CountdownTicks = std::uint16_t;
// (seconds x 10) mod 65536, the product taken as a 32-bit signed integer would give it,
// computed without signed overflow.
CountdownTicks ticks_for_timeout(std::int32_t seconds);
// An entry's line on the menu, "\tN) title\n", into `line` of `size` bytes; a tab, the
// number, ") ", the longest title and the line feed take MENU_LINE_SIZE.
constexpr std::size_t MENU_LINE_SIZE = 8 + sizeof(MenuEntry::title);
void format_entry_line(char* line, std::size_t size, int slot, const char* title);
// The column the cursor stands in after `title` on slot `slot`'s menu line, on a screen
// wide enough never to wrap it: the width the line needs.
int entry_line_width(int slot, const char* title);

// The line below the entries, with the empty lines around it.
extern const char MENU_EXIT_LINES[];
