#include "menu/menu.h"

#include "config/settings.h"
#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

MenuEntry menu_table[MENU_SLOTS];
std::uint16_t countdown_ticks = 0;

namespace {

const char* shell_command() {
    const char* names[] = {"COMSPEC", "SHELL"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "/bin/sh";
}

} // namespace

std::uint16_t ticks_for_timeout(std::int32_t seconds) {
    std::uint32_t product = static_cast<std::uint32_t>(seconds) * 10u;
    return static_cast<std::uint16_t>(product & 0xffffu);
}

void set_shell_entry() {
    MenuEntry* shell = &menu_table[1];
    std::snprintf(shell->title, sizeof shell->title, "%s", "OS/2 Shell");
    // A value longer than the field is cut to it: the field is all there is.
    std::snprintf(shell->command, sizeof shell->command, "%s", shell_command());
}

void show_menu() {
    clear_screen();
    std::printf("\n\tOS/2 Morvane Version 1.0   (C) 2026 The Morvane developers\n");
    std::printf("\t__________________________________________________________________\n\n\n");
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        if (menu_table[slot].title[0] != '\0') {
            std::printf("\t%d) %s\n", slot, menu_table[slot].title);
        }
    }
    std::printf("\n\t0) Exit Immediately and continue boot process\n\n");
    std::printf("\tEnter your choice:\n");
    countdown_ticks = ticks_for_timeout(timeout_seconds);
}
