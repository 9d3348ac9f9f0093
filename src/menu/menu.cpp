#include "menu/menu.h"

#include "config/settings.h"
#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

MenuEntry menu_table[MENU_SLOTS];
std::uint16_t countdown_ticks = 0;
ScreenPosition menu_end_position = {0, 0, false};

namespace {

std::uint16_t screen_rows = FALLBACK_SCREEN_ROWS;
std::uint16_t screen_columns = FALLBACK_SCREEN_COLUMNS;

// Prints one piece of the menu and follows where it leaves the cursor.
void show_text(const char* text) {
    std::printf("%s", text);
    advance_position(&menu_end_position, text, screen_rows, screen_columns);
}

// A line feed, or a wrap: column 0 of the next row; on the bottom row the screen scrolls.
void next_row(ScreenPosition* position, std::uint16_t last_row) {
    if (position->row < last_row) {
        ++position->row;
    }
    position->column = 0;
    position->wrap_pending = false;
}

} // namespace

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

std::uint16_t ticks_for_timeout(std::int32_t seconds) {
    std::uint32_t product = static_cast<std::uint32_t>(seconds) * 10u;
    return static_cast<std::uint16_t>(product & 0xffffu);
}

void set_shell_entry() {
    MenuEntry* shell = &menu_table[SHELL_SLOT];
    std::snprintf(shell->title, sizeof shell->title, "%s", SHELL_TITLE);
    // A value longer than the field is cut to it: the field is all there is.
    const char* variable = shell_variable();
    std::snprintf(shell->command, sizeof shell->command, "%s",
                  variable != nullptr ? std::getenv(variable) : DEFAULT_SHELL);
}

void format_entry_line(char* line, std::size_t size, int slot, const char* title) {
    std::snprintf(line, size, "\t%d) %s\n", slot, title);
}

void format_running_line(char* line, std::size_t size, int slot, const char* title,
                         std::uint16_t columns) {
    const char* ends = slot == SHELL_SLOT ? "Ctrl+D" : "Ctrl+C";
    char before[24];
    char after[24];
    int before_length = std::snprintf(before, sizeof before, "Running entry %d, ", slot);
    int after_length = std::snprintf(after, sizeof after, " (%s ends it)", ends);
    // The cursor must not wrap onto a new row: one cell of the row stays free.
    int room = static_cast<int>(columns) - 1 - before_length - after_length;
    int cells = 0;
    const char* cut = title;
    bool whole = true;
    for (const char* p = title; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c & 0xc0) == 0x80) {
            continue; // the rest of a UTF-8 character: no cell of its own
        }
        if (cells + 3 <= room) {
            cut = p;
        }
        if (++cells > room) {
            whole = false;
            break;
        }
    }
    if (whole) {
        std::snprintf(line, size, "%s%s%s", before, title, after);
        return;
    }
    int kept = room >= 3 ? static_cast<int>(cut - title) : 0;
    std::snprintf(line, size, "%s%.*s...%s", before, kept, title, after);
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

void advance_position(ScreenPosition* position, const char* text, std::uint16_t rows,
                      std::uint16_t columns) {
    std::uint16_t last_row = rows > 0 ? static_cast<std::uint16_t>(rows - 1) : 0;
    std::uint16_t last_column = columns > 0 ? static_cast<std::uint16_t>(columns - 1) : 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            next_row(position, last_row);
        } else if (c == '\r') {
            position->column = 0;
            position->wrap_pending = false;
        } else if (c == '\t') {
            int stop = (position->column / 8 + 1) * 8;
            position->column = static_cast<std::uint16_t>(stop < last_column ? stop : last_column);
            position->wrap_pending = false;
        } else if (c == '\b') {
            if (position->column > 0 && !position->wrap_pending) {
                --position->column;
            }
            position->wrap_pending = false;
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xc0)) {
            // No cell: a control character, or the rest of a UTF-8 character.
        } else {
            if (position->wrap_pending) {
                next_row(position, last_row);
            }
            if (position->column < last_column) {
                ++position->column;
            } else {
                position->wrap_pending = true;
            }
        }
    }
}

void show_menu() {
    clear_screen();
    get_screen_size(&screen_rows, &screen_columns);
    menu_end_position = {0, 0, false};
    char line[MENU_LINE_SIZE];
    show_text("\n\tOS/2 Morvane Version 1.0   (C) 2026 The Morvane developers\n");
    show_text("\t__________________________________________________________________\n\n\n");
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        if (menu_table[slot].title[0] != '\0') {
            format_entry_line(line, sizeof line, slot, menu_table[slot].title);
            show_text(line);
        }
    }
    show_text(MENU_EXIT_LINES);
    show_text("\tEnter your choice:\n");
    countdown_ticks = ticks_for_timeout(timeout_seconds);
}
