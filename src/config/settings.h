// The program's settings and menu entries, read once from the INI file at start-up.
#pragma once

#include <cstdint>
#include <cstdio>

struct MenuEntry;

constexpr std::int32_t BUILT_IN_TIMEOUT_SECONDS = 15;
constexpr std::int32_t BUILT_IN_PAUSE_AFTER_COMMAND = 0;

extern std::int32_t timeout_seconds;     // countdown length; 15 until the INI says otherwise
extern std::int32_t pause_after_command; // 1: wait for a key after each menu command

// Fills slots 1 to 9 of the menu table and the two settings from the INI file. A file
// that cannot be opened is reported, a key is awaited and the built-in values stay.
void load_menu_settings(const char* ini_path);
// The lookups themselves, on a file already open; the file stays open. The checker and
// the fuzzer read through this too, so that they see exactly what the menu sees.
void read_menu_settings(std::FILE* file);

// What the entry rule made of one Menu<n>= value.
constexpr int ENTRY_STORED = 0;
constexpr int ENTRY_NO_TITLE = 1;         // nothing before the first "!": slot untouched
constexpr int ENTRY_TITLE_TOO_LONG = 2;   // refused whole, slot untouched
constexpr int ENTRY_COMMAND_TOO_LONG = 3; // refused whole, slot untouched

// Takes one Menu<n>= value apart at its first "!" into `entry`: the title before it, the
// command after it. An entry that does not fit its fields is refused whole.
int store_menu_entry(MenuEntry* entry, const char* value);
