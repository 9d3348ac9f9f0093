#include "check/wording.h"

#include "base/text.h"
#include "check/check.h"
#include "config/profile.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace checker {

namespace {

std::string pieces_text() {
    return "the menu reads it in pieces of " + std::to_string(PROFILE_LINE_MAX);
}

} // namespace

std::string switch_text(std::int32_t value) {
    return value == 1 ? "ON" : "OFF";
}

std::string built_in_text(const IniKey& key) {
    if (key.mode == PROFILE_NUMBER) {
        return "the built-in " + std::to_string(key.built_in) + " seconds";
    }
    return "the built-in " + switch_text(key.built_in);
}

std::string built_in_stays(const IniKey& key) {
    return built_in_text(key) + (key.mode == PROFILE_NUMBER ? " stay" : " stays");
}

std::string entry_keys_text() {
    char first[INI_KEY_TEXT_SIZE];
    char last[INI_KEY_TEXT_SIZE];
    for (const IniKey& key : INI_KEYS) {
        if (key.setting == nullptr) {
            ini_key_text(key, SHELL_SLOT + 1, false, first);
            ini_key_text(key, key.last_slot, false, last);
        }
    }
    return std::string(first) + " to " + last;
}

std::string all_keys_text() {
    std::string text = entry_keys_text();
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        if (INI_KEYS[row].setting != nullptr) {
            text += row + 1 < INI_KEY_COUNT ? ", " : " and ";
            text += std::string(INI_KEYS[row].name) + "=";
        }
    }
    return text;
}

std::string shell_text() {
    std::string text;
    for (const char* variable : SHELL_VARIABLES) {
        text += variable + std::string(", else ");
    }
    return text + DEFAULT_SHELL;
}

std::string mib_text(std::int64_t characters) {
    return std::to_string(characters >> 20) + " MiB";
}

std::string where(Place place) {
    std::string text = "line " + std::to_string(place.line);
    if (place.column != 1) {
        text += ", column " + std::to_string(place.column);
    }
    return text;
}

std::string effect_of_missing(const Reading& reading, int index) {
    const Search& search = reading.search[index];
    bool found = search.how == LineMatch::VALUE;
    std::string from = found ? where(search.end_place) : std::string();
    if (is_entry(search) && search.slot == SHELL_SLOT) {
        return "entry " + std::to_string(search.slot) + " is always the shell in any case";
    }
    if (search.end == NOT_FOUND && reading.stop != NOT_FOUND) {
        return "what the menu takes instead is not known: the check stops at " +
               where(reading.stop_place) + ", and the menu's search for " + search.key_text +
               " goes on past it";
    }
    if (is_entry(search)) {
        std::string slot = "entry " + std::to_string(search.slot);
        if (!found) {
            return slot + " is not shown";
        }
        if (reading.entry_outcome[search.slot] != ENTRY_STORED) {
            return slot + " is not shown (" + from + ", which the menu reads for it, is left out)";
        }
        return slot + " comes from " + from + " instead";
    }
    return found ? std::string(search.key->what) + " comes from " + from + " instead"
                 : built_in_stays(*search.key);
}

std::string hidden_text(const Reading& reading, int index) {
    const Search& search = reading.search[index];
    if (search.hidden == NOT_FOUND) {
        return "";
    }
    return ", so " + where(search.hidden_place) + " is never read";
}

std::string length_text(const Line& line) {
    if (line.cut) {
        return "more than " + std::to_string(line.length) + " characters long";
    }
    return std::to_string(line.length) + " characters long";
}

std::string piece_text(const Stretch& stretch) {
    return "this line is longer than " + std::to_string(PROFILE_LINE_MAX) + " characters, and " +
           pieces_text() + ": the piece from column " + std::to_string(stretch.column) +
           " begins with ";
}

} // namespace checker

std::string escaped_by(const std::string& text, const EscapeRules& rules) {
    std::vector<char> out(4 * text.size() + 1); // every byte escaped at the most
    escape_text(text.data(), text.size(), rules, out.data(), out.size());
    return out.data();
}

std::string escaped_text(const std::string& text) {
    // A finding stays one line: a line's controls by name or number, the rest as it is.
    constexpr EscapeRules FINDING_ESCAPES = {true, false, true, false, false, false};
    return escaped_by(text, FINDING_ESCAPES);
}

std::string quoted_text(const std::string& text) {
    std::string quoted = "'";
    quoted.append(escaped_text(text)).append("'");
    return quoted;
}

std::string seconds_text(std::uint16_t ticks) {
    std::string text = std::to_string(ticks / 10);
    if (ticks % 10 != 0) {
        // Appended in two steps: g++ 12 at -O3 warns falsely about "." + a string.
        text += '.';
        text += std::to_string(ticks % 10);
    }
    return text + (ticks == 10 ? " second" : " seconds");
}
