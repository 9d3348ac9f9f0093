#include "menu/menu.h"

#include "base/program.h"
#include "config/settings.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CountdownTicks countdown_ticks = 0;
ScreenPosition menu_end_position = {0, 0, false};

namespace {

std::uint16_t screen_rows = FALLBACK_SCREEN_ROWS;
std::uint16_t screen_columns = FALLBACK_SCREEN_COLUMNS;

// Prints one piece of the menu and follows where it leaves the cursor.
void show_text(const char* text) {
    std::printf("%s", text);
    advance_position(&menu_end_position, text, screen_rows, screen_columns);
}

} // namespace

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

void show_menu() {
    clear_screen();
    get_screen_size(&screen_rows, &screen_columns);
    menu_end_position = {0, 0, false};
    char line[MENU_LINE_SIZE];
    show_text("\n\tOS/2 Morvane Version " MORVANE_VERSION "   (C) 2026 The Morvane developers\n");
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
