#include "config/settings.h"

#include "base/files.h"
#include "base/trust.h"
#include "config/menu_table.h"
#include "config/profile.h"
#include "config/profile_path.h"
#include "root/menu_file.h"
#include "root/record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::int32_t timeout_seconds = BUILT_IN_TIMEOUT_SECONDS;
std::int32_t pause_after_command = BUILT_IN_PAUSE_AFTER_COMMAND;

// An entry that does not fit its slot is refused whole: a cut title could mislead, and
// running part of a command line is worse than running none.
EntryStored store_menu_entry(MenuEntry* entry, const char* value) {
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

const char* ini_open_failure_text(const OpenError& error) {
    if (error.failure == OPEN_NOT_REGULAR) {
        return "Not a regular file";
    }
    if (error.system_error == ENOENT) {
        return nullptr;
    }
    return std::strerror(error.system_error);
}

namespace {

// "Could not open INI-File `directory``file_name`! ...", with `reason` (unless nullptr) on
// a line of its own below. In two parts, so that a path of any length is named whole.
// Returns false: the caller waits for the key the message asks for.
bool report_unopened_ini(const char* directory, const char* file_name, const char* reason) {
    std::printf(INI_UNOPENED_FORMAT, directory, file_name);
    std::printf("\n\a");
    if (reason != nullptr) {
        std::printf("(%s)\n", reason);
    }
    std::printf("%s", PRESS_ANY_KEY_LINE);
    return false;
}

// Run as root, the menu reads no file that others could have changed: they would choose
// what root runs. Said as for a file that cannot be opened, and in the system log.
bool report_refused_ini(const char* ini_path, const char* refusal) {
    char record[FULL_PATH_SIZE + TRUST_REASON_SIZE + 32];
    std::snprintf(record, sizeof record, "INI file %s refused: %s", ini_path, refusal);
    record_message(record);
    char line[TRUST_REASON_SIZE + 16];
    std::snprintf(line, sizeof line, INI_REFUSED_FORMAT, refusal);
    return report_unopened_ini("", ini_path, line);
}

} // namespace

bool load_menu_settings(const char* ini_path) {
    OpenError error = {OPEN_SYSTEM_ERROR, 0};
    char refusal[TRUST_REASON_SIZE];
    std::FILE* file = open_menu_file(ini_path, &error, refusal, sizeof refusal);
    if (file == nullptr && error.failure == OPEN_REFUSED) {
        return report_refused_ini(ini_path, refusal);
    }
    if (file == nullptr) {
        return report_unopened_ini("", ini_path, ini_open_failure_text(error));
    }
    read_menu_settings(file);
    std::fclose(file);
    return true;
}

bool load_menu_settings_beside(const char* program_full_path) {
    char directory[FULL_PATH_SIZE];
    char ini_path[PATH_SIZE];
    switch (find_ini_beside(program_full_path, ini_path, directory)) {
    case INI_BESIDE_NO_DIRECTORY:
        return report_unopened_ini("", INI_FILE_NAME,
                                   "The program's own directory could not be found");
    case INI_BESIDE_TOO_LONG: {
        char reason[48];
        std::snprintf(reason, sizeof reason, "Path longer than %zu characters", PATH_SIZE - 1);
        return report_unopened_ini(directory, INI_FILE_NAME, reason);
    }
    case INI_BESIDE_FOUND:
        break;
    }
    return load_menu_settings(ini_path);
}

void ini_key_text(const IniKey& key, int slot, bool with_conversion, char text[INI_KEY_TEXT_SIZE]) {
    const char* conversion = with_conversion ? key.conversion : "";
    if (key.last_slot > 0) {
        std::snprintf(text, INI_KEY_TEXT_SIZE, "%s%d=%s", key.name, slot, conversion);
    } else {
        std::snprintf(text, INI_KEY_TEXT_SIZE, "%s=%s", key.name, conversion);
    }
}

void reset_menu_settings() {
    std::memset(menu_table, 0, sizeof menu_table);
    for (const IniKey& key : INI_KEYS) {
        if (key.setting != nullptr) {
            *key.setting = key.built_in;
        }
    }
}

void read_menu_settings(std::FILE* file) {
    // One pass over the file answers every lookup: a large file is read once, not once a key.
    ProfileQuery queries[INI_LOOKUP_COUNT];
    std::int32_t results[INI_LOOKUP_COUNT];
    std::memset(queries, 0, sizeof queries);
    int index = 0;
    for (const IniKey& key : INI_KEYS) {
        for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
            ProfileQuery& query = queries[index++];
            query.file = file;
            query.mode = key.mode;
            ini_key_text(key, slot, true, query.key);
            query.number = query.default_number = key.setting != nullptr ? *key.setting : 0;
        }
    }
    profile_lookup_all(queries, INI_LOOKUP_COUNT, results);
    index = 0;
    for (const IniKey& key : INI_KEYS) {
        for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
            const ProfileQuery& query = queries[index++];
            if (key.setting != nullptr) {
                *key.setting = query.number;
            } else {
                store_menu_entry(&menu_table[slot], query.value);
            }
        }
    }
}
