#include "menu/session.h"

#include "config/profile_path.h"
#include "config/settings.h"
#include "console/console.h"
#include "console/key_decode.h"
#include "menu/menu.h"

#include <cstdio>
#include <cstdlib>

std::int32_t last_key = 0;

namespace {

constexpr std::uint16_t COUNTDOWN_COLUMN = 27;
constexpr int KEY_DIGIT_0 = '0';
constexpr int KEY_DIGIT_1 = '1';
constexpr int KEY_DIGIT_9 = '9';

std::uint16_t saved_row = 0;
std::uint16_t saved_column = 0;

void beep() {
    std::printf("\a\n");
    VioSetCurPos(saved_row, saved_column, 0);
}

void run_entry(int slot) {
    const MenuEntry& entry = menu_table[slot];
    if (entry.command[0] == '\0') {
        beep();
        return;
    }
    run_command(entry.command);
    if (pause_after_command == 1) {
        std::printf("Press any key to continue...\n");
        key_read();
    }
    show_menu();
}

void dispatch_key() {
    last_key = key_read();
    if (last_key == KEY_ESCAPE || last_key == KEY_DIGIT_0) {
        std::printf("\nExit OS/2 Morvane\n");
        std::exit(0);
    }
    if (last_key >= KEY_DIGIT_1 && last_key <= KEY_DIGIT_9) {
        run_entry(last_key - KEY_DIGIT_0);
        return;
    }
    beep();
}

void show_seconds_left() {
    std::uint16_t ticks = countdown_ticks;
    if (ticks % 10 == 0) {
        return;
    }
    char text[48];
    int length = std::snprintf(text, sizeof text, "(%3d Seconds until automatic startup...)",
                               ticks / 10 + 1);
    VioWrtCharStr(text, static_cast<std::uint16_t>(length),
                  static_cast<std::uint16_t>(saved_row - 1), COUNTDOWN_COLUMN, 0);
}

} // namespace

void run_menu_session(const char* program_path) {
    console_init();

    char full_path[FULL_PATH_SIZE];
    if (!get_program_full_path(program_path, full_path, sizeof full_path)) {
        full_path[0] = '\0';
    }
    char ini_path[PATH_SIZE];
    // A path that does not fit leaves ini_path empty, which then cannot be opened.
    make_profile_path(ini_path, full_path, INI_FILE_NAME);
    load_menu_settings(ini_path);
    set_shell_entry();
    show_menu();
    if (VioGetCurPos(&saved_row, &saved_column, 0) != 0) {
        // No answer in time: the menu was drawn from the top left, so the countdown can
        // still stand beside the prompt.
        saved_row = menu_end_position.row;
        saved_column = menu_end_position.column;
    }

    for (;;) {
        std::uint16_t ticks = countdown_ticks;
        countdown_ticks = static_cast<std::uint16_t>(ticks - 1);
        if (ticks == 0) {
            std::printf("\nTimeout reached - Exit OS/2 Morvane\n");
            std::exit(0);
        }
        if (key_test()) {
            dispatch_key();
        }
        DosSleep(100);
        show_seconds_left();
    }
}
