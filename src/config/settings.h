// The program's settings and menu entries, read once from the INI file at start-up.
//
// The configuration room: uses the root, terminal and mechanisms rooms below it. The INI
// file is opened as root must open it, and a refused one is recorded; of the terminal it
// needs only where text leaves the cursor, never the keyboard: the program waits for the
// key its report asks for.
#pragma once

#include "base/files.h"
#include "config/menu_table.h"
#include "config/profile.h"

#include <cstdint>
#include <cstdio>

constexpr std::int32_t BUILT_IN_TIMEOUT_SECONDS = 15;
constexpr std::int32_t BUILT_IN_PAUSE_AFTER_COMMAND = 0;

extern std::int32_t timeout_seconds;     // countdown length; 15 until the INI says otherwise
extern std::int32_t pause_after_command; // 1: wait for a key after each menu command

// The keys of the INI file: what the loader looks up and the checker explains. Each key is
// looked up on its own from the top of the file, in the order of this table. A key with
// slots stands for one key per menu slot, the slot's number written after its name.
struct IniKey {
    const char* name;       // as written before the number and the "="
    const char* what;       // what it sets, as the checker names it
    const char* conversion; // what follows the "=" in the lookup's pattern ("" for the line)
    std::int32_t mode;      // how it is looked up: PROFILE_LINE, _NUMBER or _SWITCH
    int first_slot;         // with slots: the first and last slot; 0 and 0 for a plain key
    int last_slot;
    std::int32_t built_in; // kept when the file does not give the key
    std::int32_t lowest;   // the values the key holds as written; the countdown wraps
    std::int32_t highest;  // beyond them, and a switch word other than ON or OFF is ignored
    std::int32_t* setting; // where the value goes; nullptr: the menu table's slot
};

inline constexpr IniKey INI_KEYS[] = {
    {"Menu", "the entry", "", PROFILE_LINE, 1, MENU_SLOTS - 1, 0, 0, 0, nullptr},
    {"Timeout", "the countdown", "%d", PROFILE_NUMBER, 0, 0, BUILT_IN_TIMEOUT_SECONDS, 0,
     LONGEST_TIMEOUT_SECONDS, &timeout_seconds},
    {"Pause", "the pause switch", "%s", PROFILE_SWITCH, 0, 0, BUILT_IN_PAUSE_AFTER_COMMAND, 0, 1,
     &pause_after_command},
};
constexpr int INI_KEY_COUNT = sizeof INI_KEYS / sizeof INI_KEYS[0];

// The row of INI_KEYS whose value goes to `setting`; -1 for none.
constexpr int ini_key_row(const std::int32_t* setting) {
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        if (INI_KEYS[row].setting == setting) {
            return row;
        }
    }
    return -1;
}

constexpr int lookup_count() {
    int count = 0;
    for (const IniKey& key : INI_KEYS) {
        count += key.last_slot - key.first_slot + 1;
    }
    return count;
}
// One per key and slot: the lookups the loader makes, in order.
constexpr int INI_LOOKUP_COUNT = lookup_count();

// Big enough for the longest key text with its "=" and conversion.
constexpr std::size_t INI_KEY_TEXT_SIZE = 16;
// The text a lookup of `key` searches for, e.g. "Menu5=" (`slot` 5) or "Timeout=%d"; with
// `with_conversion` false, only what a line must begin with: "Timeout=".
void ini_key_text(const IniKey& key, int slot, bool with_conversion, char text[INI_KEY_TEXT_SIZE]);

// The menu table emptied and the settings at their built-in values, as before loading.
void reset_menu_settings();
// What the menu says when it has no INI file to read, which the checker quotes: the
// directory and the file name, then a line feed and a beep; the reason for a refused file
// on the line below, in parentheses; and the last line, after which it waits for a key.
inline constexpr char INI_UNOPENED_FORMAT[] =
    "Could not open INI-File %s%s! Working with defaults...";
inline constexpr char INI_REFUSED_FORMAT[] = "Refused: %s";
inline constexpr char PRESS_ANY_KEY_LINE[] = "Press any key to continue...\n";
// Why the file could not be opened, as that line below says it; nullptr when it is simply
// not there, which the message says by itself.
const char* ini_open_failure_text(const OpenError& error);

// Fills slots 1 to 9 of the menu table and the two settings from the INI file. A file
// that cannot be opened is reported on standard output (why, too, unless it is simply
// missing) and the built-in values stay: false, and the caller waits for the key the
// report asks for.
bool load_menu_settings(const char* ini_path);
// The same for the INI file beside the program file `program_full_path` ("" when it could
// not be found). A path too long for the menu is not opened but named whole in the report.
bool load_menu_settings_beside(const char* program_full_path);
// The lookups themselves, on a file already open; the file stays open. The checker and
// the fuzzer read through this too, so that they see exactly what the menu sees.
void read_menu_settings(std::FILE* file);

// What the entry rule made of one Menu<n>= value.
enum EntryStored {
    ENTRY_STORED,
    ENTRY_NO_TITLE,         // nothing before the first "!": slot untouched
    ENTRY_TITLE_TOO_LONG,   // refused whole, slot untouched
    ENTRY_COMMAND_TOO_LONG, // refused whole, slot untouched
};

// Takes one Menu<n>= value apart at its first "!" into `entry`: the title before it, the
// command after it. An entry that does not fit its fields is refused whole.
EntryStored store_menu_entry(MenuEntry* entry, const char* value);
