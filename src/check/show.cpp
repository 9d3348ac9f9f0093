#include "check/show.h"

#include "check/check.h"

#include "base/text.h"
#include "config/menu_table.h"
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A text as one printable line, by the escaper's rules for --show: the menu as it stands on
// the screen, where a tab in a title or a command is a tab too and so stays one; a line feed,
// a CR and the other controls, which would break or hide the line, are written as escapes.
std::string printable(const char* text) {
    constexpr EscapeRules SHOW_ESCAPES = {true, true, true, false, false, false};
    return escaped_by(text, SHOW_ESCAPES);
}

// Entry 1 as the boot files start the menu: with --rescue-shell.
constexpr char RESCUE_SHELL_LINE[] =
    "\t   started by the boot files, with --rescue-shell: root's shell behind the root "
    "password, through sulogin; refused in an initramfs, unless the shell was opened there "
    "(MORVANE_SHELL=open)";

} // namespace

std::string shown_menu(const CheckReport& report) {
    std::memcpy(menu_table, report.entries, sizeof menu_table);
    set_shell_entry(); // the menu's own routine, so slot 1 is what the menu will run
    std::string out = "The menu as it will stand:\n\n";
    char line[MENU_LINE_SIZE];
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        if (menu_table[slot].title[0] != '\0') {
            format_entry_line(line, sizeof line, slot, menu_table[slot].title);
            out += line;
        }
    }
    out += MENU_EXIT_LINES;
    out += "Commands:\n";
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        const MenuEntry& entry = menu_table[slot];
        if (entry.title[0] == '\0') {
            continue;
        }
        std::string command = entry.command;
        if (slot == SHELL_SLOT) {
            const char* source = shell_variable();
            std::string neither = "neither";
            for (const char* variable : SHELL_VARIABLES) {
                neither += (neither == "neither" ? " " : " nor ") + std::string(variable);
            }
            // What entry 1 gives depends on how the menu is started, which no file says.
            command = printable(entry.command) + " (the shell, from " +
                      (source != nullptr ? source : neither) + "), started by hand\n" +
                      RESCUE_SHELL_LINE;
        } else if (command.empty()) {
            command = "none: the key only beeps";
        } else if (command == "\n") {
            command = "an empty command line";
        } else {
            if (command.back() == '\n') {
                command.pop_back();
            }
            command = printable(command.c_str());
        }
        out += '\t';
        out += std::to_string(slot);
        out += ": " + command + "\n";
    }
    std::int32_t timeout = report_setting(report, &timeout_seconds);
    std::uint16_t ticks = ticks_for_timeout(timeout);
    out += "Countdown: ";
    out += ticks == 0 ? "none, the boot goes on at once" : seconds_text(ticks);
    if (timeout < 0 || timeout > LONGEST_TIMEOUT_SECONDS) {
        out += std::string(" (") + INI_KEYS[ini_key_row(&timeout_seconds)].name + "=" +
               std::to_string(timeout) + " wraps)";
    }
    out += "\nPause after commands: ";
    out += report_setting(report, &pause_after_command) == 1
               ? "ON, a key is awaited after each command\n"
               : "OFF\n";
    return out;
}
