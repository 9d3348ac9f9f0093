// --show: the menu as it will stand, as morvane-check prints it after the findings.
#pragma once

#include "check/check.h"

#include <string>

// The menu the file of `report` gives: the entry lines as drawn, each entry's command (entry
// 1 the shell, from this environment), the countdown's real length and whether the menu
// waits for a key after a command. Puts the entries into the menu's own table on the way.
std::string shown_menu(const CheckReport& report);
