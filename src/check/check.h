// morvane-check's reading of an INI file: line by line, by the menu's own rules, with the
// reason why a line does not do what it seems to.
#pragma once

#include "base/text.h"
#include "config/menu_table.h"
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CheckDiagnostic {
    int line;   // 1-based, counted in line feeds as an editor counts them
    bool error; // the menu does clearly other than what the line says; else a warning
    std::string message;
    // 0: a finding on `line`. Else the findings of the kind just above it, past the first
    // few: this many more, the last of them on `line`, summed up in `message`.
    int repeats;
};

// How far the check reads, so that an endless input ends and memory stays bounded. Counted
// in characters as the menu reads them.
struct CheckLimits {
    std::int64_t most;          // in all
    std::int64_t after_settled; // past the line where the menu's last lookup ends
};
inline constexpr CheckLimits CHECK_LIMITS = {std::int64_t{4} << 20, std::int64_t{1} << 20};

struct CheckReport {
    std::vector<CheckDiagnostic> diagnostics; // a few of each kind, then a sum
    // What the file puts in slots 1 to 9, before the menu puts the shell into slot 1.
    MenuEntry entries[MENU_SLOTS];
    std::int32_t settings[INI_KEY_COUNT]; // by the row of INI_KEYS; the entries' row unused
    int error_count;                      // every finding, shown or summed up
    int warning_count;
    bool complete; // read to the end
    // Every lookup of the menu ends in what was read, so the entries and settings are the
    // menu's; a check that stops before (not `complete`) cannot say what the menu takes.
    bool settled;
    int stop_line;                // not `complete`: the first line not read (in full)
    std::string still_looked_for; // not `settled`: the keys the menu looks for further on
    int read_error;               // errno of a read that failed; 0: none
};

// Reads an INI file as the menu reads it, stretch by stretch, and works out each key's
// value on its own, with the line that gives it: first where the menu's lookups end in
// `first`, then every line of the same bytes again from `second` (rewound; it may be
// `first`). Stops as `limits` say.
void check_ini_file(std::FILE* first, std::FILE* second, const CheckLimits& limits,
                    CheckReport* report);
// The same for `bytes` in memory.
void check_ini(const std::string& bytes, const CheckLimits& limits, CheckReport* report);
void check_ini(const std::string& bytes, CheckReport* report);

// Seconds as the countdown really counts `ticks` tenths of them: "15 seconds", "646.4
// seconds", "1 second".
std::string seconds_text(std::uint16_t ticks);

// The value the file gives the menu's `setting` (&timeout_seconds, &pause_after_command).
std::int32_t report_setting(const CheckReport& report, const std::int32_t* setting);

// Loads `file` (rewound) with the menu's own loader and compares the result with `report`:
// true when they agree, else false with what differs first in `*difference`.
bool agrees_with_menu(std::FILE* file, const CheckReport& report, std::string* difference);
bool agrees_with_menu(const std::string& bytes, const CheckReport& report, std::string* difference);

// The programs that `command` names, as /bin/sh splits it: the command word of each simple
// command as written ("fsck", "/sbin/fsck"), after the wrappers that run it (env, nice,
// nohup, sudo and timeout among them; exec and command are the shell's). Left out: the
// shell's reserved words and builtins, and words it expands ($, `, a glob, a leading ~).
std::vector<std::string> command_programs(const std::string& command);
// Those of every entry the menu takes, from 2 to 9 (entry 1 is the shell), each once, in
// the order they first come.
std::vector<std::string> report_programs(const CheckReport& report);

// A text as one printable line, as findings show what a line holds: a line feed, tab and
// carriage return as \n, \t and \r, other control characters as \xNN.
std::string escaped_text(const std::string& text);
// `text` whole, by the one escaper's `rules`.
std::string escaped_by(const std::string& text, const EscapeRules& rules);
// The same in single quotes: 'Menu0='.
std::string quoted_text(const std::string& text);
