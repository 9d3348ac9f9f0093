#include "config/settings.h"

#include "config/profile.h"
#include "console/console.h"
#include "menu/menu.h"

#include <cstdio>
#include <cstring>

std::int32_t timeout_seconds = BUILT_IN_TIMEOUT_SECONDS;
std::int32_t pause_after_command = BUILT_IN_PAUSE_AFTER_COMMAND;

// An entry that does not fit its slot is refused whole: a cut title could mislead, and
// running part of a command line is worse than running none.
int store_menu_entry(MenuEntry* entry, const char* value) {
    std::size_t title_length = std::strcspn(value, "!");
    if (title_length == 0) {
        return ENTRY_NO_TITLE;
    }
    const char* command = value[title_length] == '!' ? value + title_length + 1 : "";
    std::size_t command_length = std::strlen(command);
    if (title_length >= sizeof entry->title) {
        return ENTRY_TITLE_TOO_LONG;
    }
    if (command_length >= sizeof entry->command) {
        return ENTRY_COMMAND_TOO_LONG;
    }
    std::memcpy(entry->title, value, title_length);
    entry->title[title_length] = '\0';
    std::memcpy(entry->command, command, command_length + 1);
    return ENTRY_STORED;
}

void load_menu_settings(const char* ini_path) {
    std::FILE* file = open_regular_file(ini_path);
    if (file == nullptr) {
        std::printf("Could not open INI-File %s! Working with defaults...\n\a", ini_path);
        std::printf("Press any key to continue...\n");
        key_read();
        return;
    }
    read_menu_settings(file);
    std::fclose(file);
}

void read_menu_settings(std::FILE* file) {
    ProfileQuery query;
    std::memset(&query, 0, sizeof query);
    query.file = file;
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        query.mode = PROFILE_LINE;
        std::snprintf(query.key, sizeof query.key, "Menu%d=", slot);
        query.default_text[0] = '\0';
        profile_lookup(&query);
        store_menu_entry(&menu_table[slot], query.value);
    }

    query.mode = PROFILE_NUMBER;
    std::snprintf(query.key, sizeof query.key, "Timeout=%%d");
    query.number = query.default_number = timeout_seconds;
    profile_lookup(&query);
    timeout_seconds = query.number;

    query.mode = PROFILE_SWITCH;
    std::snprintf(query.key, sizeof query.key, "Pause=%%s");
    query.number = query.default_number = pause_after_command;
    profile_lookup(&query);
    pause_after_command = query.number;
}
