// The menu table, and the shell in its first slot.
#include "config/menu_table.h"

#include "terminal/position.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

MenuEntry menu_table[MENU_SLOTS];

const char MENU_EXIT_LINES[] = "\n\t0) Exit Immediately and continue boot process\n\n";

const char* shell_variable() {
    for (const char* name : SHELL_VARIABLES) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return name;
        }
    }
    return nullptr;
}

void set_shell_entry() {
    MenuEntry* shell = &menu_table[SHELL_SLOT];
    std::snprintf(shell->title, sizeof shell->title, "%s", SHELL_TITLE);
    // A value longer than the field is cut to it: the field is all there is.
    const char* variable = shell_variable();
    std::snprintf(shell->command, sizeof shell->command, "%s",
                  variable != nullptr ? std::getenv(variable) : DEFAULT_SHELL);
}

CountdownTicks ticks_for_timeout(std::int32_t seconds) {
    std::uint32_t product = static_cast<std::uint32_t>(seconds) * 10u;
    return static_cast<std::uint16_t>(product & 0xffffu);
}

void format_entry_line(char* line, std::size_t size, int slot, const char* title) {
    std::snprintf(line, size, "\t%d) %s\n", slot, title);
}

int entry_line_width(int slot, const char* title) {
    char line[MENU_LINE_SIZE];
    format_entry_line(line, sizeof line, slot, title);
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[length - 1] = '\0'; // the width is where the title ends
    }
    ScreenPosition position = {0, 0, false};
    advance_position(&position, line, 1, UINT16_MAX);
    return position.column;
}
