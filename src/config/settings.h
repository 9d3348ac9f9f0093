// The program's settings and menu entries, read once from the INI file at start-up.
#pragma once

#include <cstdint>
#include <cstdio>

extern std::int32_t timeout_seconds;     // countdown length; 15 until the INI says otherwise
extern std::int32_t pause_after_command; // 1: wait for a key after each menu command

// Fills slots 1 to 9 of the menu table and the two settings from the INI file. A file
// that cannot be opened is reported, a key is awaited and the built-in values stay.
void load_menu_settings(const char* ini_path);
// The lookups themselves, on a file already open; the file stays open. The checker and
// the fuzzer read through this too, so that they see exactly what the menu sees.
void read_menu_settings(std::FILE* file);
