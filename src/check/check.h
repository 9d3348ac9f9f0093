// morvane-check's reading of an INI file: line by line, by the menu's own rules, with the
// reason why a line does not do what it seems to.
#pragma once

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
    std::int32_t timeout_seconds;
    std::int32_t pause_after_command;
    int error_count;
    int warning_count;
};

// Reads `bytes` as the menu reads its INI file, stretch by stretch, and works out each
// key's value on its own, with the line that gives it.
void check_ini(const std::string& bytes, CheckReport* report);

// Loads `bytes` with the menu's own loader and compares the result with `report`. Returns
// the empty text when they agree, else what differs first.
std::string compare_with_menu(const std::string& bytes, const CheckReport& report);
