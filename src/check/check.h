// morvane-check's reading of an INI file: line by line, by the menu's own rules, with the
// reason why a line does not do what it seems to.
#pragma once

#include "config/settings.h"
#include "menu/menu.h"

#include <cstdint>
#include <string>
#include <vector>

struct CheckDiagnostic {
    int line;   // 1-based, counted in line feeds as an editor counts them
    bool error; // the menu does clearly other than what the line says; else a warning
    std::string message;
};

struct CheckReport {
    std::vector<CheckDiagnostic> diagnostics;
    // What the file puts in slots 1 to 9, before the menu puts the shell into slot 1.
    MenuEntry entries[MENU_SLOTS];
    std::int32_t settings[INI_KEY_COUNT]; // by the row of INI_KEYS; the entries' row unused
    int error_count;
    int warning_count;
};

// Reads `bytes` as the menu reads its INI file, stretch by stretch, and works out each
// key's value on its own, with the line that gives it.
void check_ini(const std::string& bytes, CheckReport* report);

// Seconds as the countdown really counts `ticks` tenths of them: "15 seconds", "646.4
// seconds", "1 second".
std::string seconds_text(std::uint16_t ticks);

// The value the file gives the menu's `setting` (&timeout_seconds, &pause_after_command).
std::int32_t report_setting(const CheckReport& report, const std::int32_t* setting);

// Loads `bytes` with the menu's own loader and compares the result with `report`. Returns
// the empty text when they agree, else what differs first.
std::string compare_with_menu(const std::string& bytes, const CheckReport& report);
