#include "check/check.h"

#include "config/profile.h"
#include "config/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int KEY_COUNT = 12; // 1 to 9 the entries, then the timeout and the pause switch
constexpr int TIMEOUT_KEY = 10;
constexpr int PAUSE_KEY = 11;
constexpr int SCREEN_COLUMNS = 80;
constexpr int TITLE_COLUMN = 11; // "\tN) " puts the title in column 11 (counted from 0)
constexpr int NOT_FOUND = -1;

// One stretch of at most 255 characters as the menu reads it: a line, or a piece of one.
struct Stretch {
    std::string text; // NUL bytes included
    int line;
    int column; // 1-based, in characters as read
};

struct Line {
    int first; // index of its first stretch
    int count; // stretches it was read in
    int length;
};

// Where the menu's search for one key ends: the stretch and how (1 found, -1 stopped).
struct KeySearch {
    char key[16];     // the text the line must begin with, e.g. "Menu5=" or "Timeout="
    char pattern[16]; // the scan pattern for the timeout and the switch
    int end;
    int how;
};

struct Reading {
    std::vector<Stretch> stretches;
    std::vector<Line> lines;
    KeySearch search[KEY_COUNT];
    int entry_outcome[MENU_SLOTS];
    bool entry_has_nul[MENU_SLOTS];
};

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char raw : text) {
        unsigned char c = static_cast<unsigned char>(raw);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 32 || c == 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string built_in_timeout_text() {
    return "the built-in " + std::to_string(BUILT_IN_TIMEOUT_SECONDS) + " seconds";
}

std::string built_in_pause_text() {
    return BUILT_IN_PAUSE_AFTER_COMMAND == 1 ? "the built-in ON" : "the built-in OFF";
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string lower_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The menu's visit of one stretch for one key: 1 it yields the value, -1 the search ends
// there, 0 it is passed over.
int visit(const KeySearch& search, int key, const Stretch& stretch, std::int32_t* number,
          char* word) {
    if (stretch.text[0] == ';') {
        return 0;
    }
    if (key < TIMEOUT_KEY) {
        return starts_with(stretch.text, search.key) ? 1 : 0;
    }
    std::int32_t scratch_number = 0;
    char scratch_word[PROFILE_TEXT_SIZE];
    if (key == TIMEOUT_KEY) {
        return scan_number(stretch.text.c_str(), search.pattern,
                           number != nullptr ? number : &scratch_number);
    }
    return scan_word(stretch.text.c_str(), search.pattern, word != nullptr ? word : scratch_word);
}

void read_stretches(const std::string& bytes, Reading* reading) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (file == nullptr) {
        return;
    }
    char buffer[PROFILE_TEXT_SIZE];
    int line = 1;
    int column = 1;
    for (;;) {
        int length = read_profile_line(file, buffer);
        if (length == 0) {
            break;
        }
        if (column == 1) {
            reading->lines.push_back(Line{static_cast<int>(reading->stretches.size()), 0, 0});
        }
        reading->stretches.push_back(
            Stretch{std::string(buffer, static_cast<std::size_t>(length)), line, column});
        reading->lines.back().count += 1;
        reading->lines.back().length += length;
        if (buffer[length - 1] == '\n') {
            ++line;
            column = 1;
        } else {
            column += length;
        }
    }
    std::fclose(file);
}

void search_keys(Reading* reading) {
    for (int key = 1; key < KEY_COUNT; ++key) {
        KeySearch& search = reading->search[key];
        search.pattern[0] = '\0';
        if (key < TIMEOUT_KEY) {
            std::snprintf(search.key, sizeof search.key, "Menu%d=", key);
        } else if (key == TIMEOUT_KEY) {
            std::snprintf(search.key, sizeof search.key, "Timeout=");
            std::snprintf(search.pattern, sizeof search.pattern, "Timeout=%%d");
        } else {
            std::snprintf(search.key, sizeof search.key, "Pause=");
            std::snprintf(search.pattern, sizeof search.pattern, "Pause=%%s");
        }
        search.end = NOT_FOUND;
        search.how = 0;
        for (std::size_t i = 0; i < reading->stretches.size(); ++i) {
            int how = visit(search, key, reading->stretches[i], nullptr, nullptr);
            if (how != 0) {
                search.end = static_cast<int>(i);
                search.how = how;
                break;
            }
        }
    }
}

void settle_values(Reading* reading, CheckReport* report) {
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        const KeySearch& search = reading->search[slot];
        reading->entry_outcome[slot] = ENTRY_NO_TITLE;
        reading->entry_has_nul[slot] = false;
        if (search.how != 1) {
            continue;
        }
        const std::string& text = reading->stretches[static_cast<std::size_t>(search.end)].text;
        // A line with a NUL byte gives nothing: its command would run only in part.
        bool has_nul = text.find('\0') != std::string::npos;
        std::string value = has_nul ? "" : text.substr(std::strlen(search.key));
        reading->entry_has_nul[slot] = has_nul;
        reading->entry_outcome[slot] = store_menu_entry(&report->entries[slot], value.c_str());
    }

    report->timeout_seconds = BUILT_IN_TIMEOUT_SECONDS;
    const KeySearch& timeout = reading->search[TIMEOUT_KEY];
    if (timeout.how == 1) {
        visit(timeout, TIMEOUT_KEY, reading->stretches[static_cast<std::size_t>(timeout.end)],
              &report->timeout_seconds, nullptr);
    }

    report->pause_after_command = BUILT_IN_PAUSE_AFTER_COMMAND;
    const KeySearch& pause = reading->search[PAUSE_KEY];
    if (pause.how == 1) {
        char word[PROFILE_TEXT_SIZE];
        visit(pause, PAUSE_KEY, reading->stretches[static_cast<std::size_t>(pause.end)], nullptr,
              word);
        report->pause_after_command = switch_number(word, report->pause_after_command);
    }
}

void add(CheckReport* report, int line, bool error, const std::string& message) {
    report->diagnostics.push_back(CheckDiagnostic{line, error, message});
    if (error) {
        ++report->error_count;
    } else {
        ++report->warning_count;
    }
}

std::string where(const Stretch& stretch) {
    std::string text = "line " + std::to_string(stretch.line);
    if (stretch.column != 1) {
        text += ", column " + std::to_string(stretch.column);
    }
    return text;
}

// Seconds as the countdown really counts them: whole, or with their tenth.
std::string seconds_text(std::uint16_t ticks) {
    std::string text = std::to_string(ticks / 10);
    if (ticks % 10 != 0) {
        text += "." + std::to_string(ticks % 10);
    }
    return text + (ticks == 10 ? " second" : " seconds");
}

// What the menu takes instead of a key line it does not read.
std::string effect_of_missing(const Reading& reading, int key) {
    const KeySearch& search = reading.search[key];
    bool found = search.how == 1;
    std::string from =
        found ? where(reading.stretches[static_cast<std::size_t>(search.end)]) : std::string();
    if (key == 1) {
        return "entry 1 is always the shell in any case";
    }
    if (key < TIMEOUT_KEY) {
        std::string slot = "entry " + std::to_string(key);
        if (!found) {
            return slot + " is not shown";
        }
        if (reading.entry_outcome[key] != ENTRY_STORED) {
            return slot + " is not shown (" + from + ", which the menu reads for it, is left out)";
        }
        return slot + " comes from " + from + " instead";
    }
    if (key == TIMEOUT_KEY) {
        return found ? "the countdown comes from " + from + " instead"
                     : built_in_timeout_text() + " stay";
    }
    return found ? "the pause switch comes from " + from + " instead"
                 : built_in_pause_text() + " stays";
}

// Known key names, whatever their case: the entry number (0 for "Menu" with no number,
// -2 for a number outside 1 to 9), TIMEOUT_KEY or PAUSE_KEY; -1 for any other name.
int known_key(const std::string& name, std::string* canonical) {
    std::string lower = lower_case(name);
    if (lower == "timeout") {
        *canonical = "Timeout";
        return TIMEOUT_KEY;
    }
    if (lower == "pause") {
        *canonical = "Pause";
        return PAUSE_KEY;
    }
    if (lower.compare(0, 4, "menu") != 0) {
        return -1;
    }
    std::string digits = lower.substr(4);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    *canonical = "Menu" + digits;
    if (digits.empty()) {
        return 0;
    }
    return digits.size() == 1 && digits[0] != '0' ? digits[0] - '0' : -2;
}

// The name of a key the text begins with, exactly as the menu reads keys; empty if none.
std::string exact_key_at(const std::string& text, std::size_t at) {
    const char* names[] = {"Timeout=", "Pause="};
    for (const char* name : names) {
        if (text.compare(at, std::strlen(name), name) == 0) {
            return name;
        }
    }
    if (text.compare(at, 4, "Menu") == 0 && at + 5 < text.size() && text[at + 4] >= '1' &&
        text[at + 4] <= '9' && text[at + 5] == '=') {
        return text.substr(at, 6);
    }
    return "";
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The key a misspelt name most likely meant ("Timout" gives "Timeout"); empty if none.
std::string near_key(const std::string& name) {
    std::string lower = lower_case(name);
    std::size_t digits = lower.find_last_not_of("0123456789") + 1;
    std::string stem = lower.substr(0, digits);
    std::string number = lower.substr(digits);
    if (!number.empty() && edit_distance(stem, "menu") <= 1) {
        return "Menu" + number;
    }
    if (stem.size() >= 4 && edit_distance(lower, "timeout") <= 2) {
        return "Timeout";
    }
    if (stem.size() >= 4 && edit_distance(lower, "pause") <= 1) {
        return "Pause";
    }
    return "";
}

// A line at its first column that matches no key as written: say why when it looks like one.
void check_other_line(const Reading& reading, const Stretch& stretch, CheckReport* report) {
    const std::string& text = stretch.text;
    if (stretch.line == 1 && starts_with(text, "\xEF\xBB\xBF")) {
        std::string key = exact_key_at(text, 3);
        if (!key.empty()) {
            add(report, 1, true,
                "the file begins with a UTF-8 byte order mark, which the menu reads as text, so "
                "the " +
                    key + " on this line is not read as a key; save the file without it");
        } else {
            add(report, 1, false,
                "the file begins with a UTF-8 byte order mark, which the menu reads as text: a "
                "key on the first line would not be read; save the file without it");
        }
        return;
    }
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        ++start;
    }
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
        return; // a blank line
    }
    std::size_t end = start;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) {
        ++end;
    }
    std::size_t equals = end;
    while (equals < text.size() && is_blank(text[equals])) {
        ++equals;
    }
    bool has_equals = equals < text.size() && text[equals] == '=';
    std::string name = text.substr(start, end - start);
    std::string canonical;
    int key = name.empty() ? -1 : known_key(name, &canonical);
    std::string written = text.substr(0, has_equals ? equals + 1 : end);
    if (key == 0 || key == -2) {
        std::string number = key == 0 ? "no entry number" : "no entry " + name.substr(4);
        add(report, stretch.line, true,
            quote(written) + " is not a key: the menu has " + number +
                "; entries are Menu2= to Menu9= (entry 1 is the shell), so this line is "
                "ignored");
        return;
    }
    if (key > 0) {
        std::vector<std::string> reasons;
        if (start > 0) {
            reasons.push_back("a key must start in the first column");
        }
        if (name != canonical) {
            reasons.push_back("keys are case-sensitive");
        }
        if (!has_equals) {
            reasons.push_back("there is no '=' after the key");
        } else if (equals > end) {
            reasons.push_back("no blank may stand before the '='");
        }
        std::string why;
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            why += (i == 0 ? "" : ", and ") + reasons[i];
        }
        add(report, stretch.line, true,
            quote(written) + " is not read as " + canonical + "=: " + why + "; " +
                effect_of_missing(reading, key));
        return;
    }
    if (text[start] == '[') {
        add(report, stretch.line, false,
            "the menu has no sections: " + quote(text.substr(0, text.find('\n'))) +
                " is an ordinary line, and every key is looked up in the whole file");
        return;
    }
    std::string meant = near_key(name);
    if (!meant.empty() && has_equals) {
        add(report, stretch.line, true,
            quote(written) + " is not a key the menu knows: did you mean " + meant +
                "=? This line is ignored");
        return;
    }
    if (!name.empty() && has_equals) {
        add(report, stretch.line, false,
            "unknown key " + quote(written) +
                ": the menu reads only Menu2= to Menu9=, Timeout= and Pause=, so this line is "
                "ignored");
        return;
    }
    add(report, stretch.line, false,
        "this line is neither a key nor a comment (a comment starts with ';'); the menu "
        "ignores it");
}

// The first key line below the end of the search, which the key would otherwise take.
int hidden_line(const Reading& reading, int key) {
    const KeySearch& search = reading.search[key];
    for (std::size_t i = static_cast<std::size_t>(search.end) + 1; i < reading.stretches.size();
         ++i) {
        const Stretch& stretch = reading.stretches[i];
        if (stretch.column == 1 && starts_with(stretch.text, search.key)) {
            return static_cast<int>(i);
        }
    }
    return NOT_FOUND;
}

// The later lines of a key whose search ended earlier.
void check_unread_key_line(const Reading& reading, int key, int index, CheckReport* report) {
    const KeySearch& search = reading.search[key];
    const Stretch& stretch = reading.stretches[static_cast<std::size_t>(index)];
    if (stretch.column != 1) {
        return; // a piece of a long line: the long line's own warning covers it
    }
    const Stretch& end = reading.stretches[static_cast<std::size_t>(search.end)];
    if (search.how == -1) {
        if (hidden_line(reading, key) == index) {
            return; // named by the line that stops the search
        }
        add(report, stretch.line, true,
            std::string(search.key) + " is given again: this line is never read, since the " +
                "search for " + search.key + " stops at " + where(end));
        return;
    }
    add(report, stretch.line, true,
        std::string(search.key) + " is given again: the menu reads only the first one, at " +
            where(end) + ", and never this line");
}

std::string hidden_text(const Reading& reading, int key) {
    int hidden = hidden_line(reading, key);
    if (hidden == NOT_FOUND) {
        return "";
    }
    return ", so " + where(reading.stretches[static_cast<std::size_t>(hidden)]) + " is never read";
}

std::string piece_text(const Stretch& stretch) {
    return "this line is longer than 255 characters, and the menu reads it in pieces of 255: "
           "the piece from column " +
           std::to_string(stretch.column) + " begins with ";
}

bool valid_utf8(const std::string& text, std::size_t* bad) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1Fu;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0Fu;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07u;
            least = 0x10000;
        } else {
            *bad = i;
            return false;
        }
        if (i + more >= text.size()) {
            *bad = i;
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                *bad = i;
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            *bad = i;
            return false;
        }
        i += more + 1;
    }
    return true;
}

// The column after the title on its menu line, tabs expanded, one column per character.
int title_end_column(const std::string& title) {
    int column = TITLE_COLUMN;
    for (char raw : title) {
        unsigned char c = static_cast<unsigned char>(raw);
        if (c == '\t') {
            column = (column / 8 + 1) * 8;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return column;
}

void check_entry_line(const Reading& reading, int slot, const Stretch& stretch, const Line& line,
                      CheckReport* report) {
    std::string entry = "entry " + std::to_string(slot);
    std::string key = reading.search[slot].key;
    std::size_t key_length = key.size();
    if (stretch.column != 1) {
        add(report, stretch.line, true,
            piece_text(stretch) + key + ", so it sets " + entry + " as a line of its own");
    }
    if (slot == 1) {
        add(report, stretch.line, true,
            "Menu1= is ignored: entry 1 is always the shell (COMSPEC, else SHELL, else "
            "/bin/sh); use Menu2= to Menu9=");
        return;
    }
    const MenuEntry& stored = report->entries[slot];
    std::string value = stretch.text.substr(key_length);
    bool at_line_end = !stretch.text.empty() && stretch.text.back() == '\n';
    switch (reading.entry_outcome[slot]) {
    case ENTRY_NO_TITLE:
        if (reading.entry_has_nul[slot]) {
            add(report, stretch.line, true,
                entry + " is left out: its line holds a NUL byte (at column " +
                    std::to_string(stretch.column + static_cast<int>(stretch.text.find('\0'))) +
                    "), and a command is never run in part");
        } else if (value.empty()) {
            add(report, stretch.line, false, key + " is empty: " + entry + " is not shown");
        } else {
            add(report, stretch.line, true,
                entry + " is left out: there is no title before the '!'");
        }
        return;
    case ENTRY_TITLE_TOO_LONG:
    case ENTRY_COMMAND_TOO_LONG:
        if (line.count > 1 && !at_line_end) {
            add(report, stretch.line, true,
                entry + " is left out: its line is " + std::to_string(line.length) +
                    " characters long, and the menu reads at most 255 at a time");
        } else if (reading.entry_outcome[slot] == ENTRY_TITLE_TOO_LONG) {
            bool bang = value.find('!') != std::string::npos;
            std::string title = value.substr(0, std::strcspn(value.c_str(), "!"));
            std::size_t letters = static_cast<std::size_t>(std::count_if(
                title.begin(), title.end(), [](char c) { return (c & 0xC0) != 0x80; }));
            std::string size = std::to_string(title.size()) + " characters long";
            if (letters != title.size()) {
                size = std::to_string(title.size()) + " bytes long (" + std::to_string(letters) +
                       " characters: one outside ASCII takes two bytes or more)";
            }
            add(report, stretch.line, true,
                entry + " is left out: its title is " + size +
                    (bang ? "" : " with the line end, which belongs to it when there is no '!'") +
                    ", and at most 79 fit");
        } else {
            std::size_t command = value.size() - std::strcspn(value.c_str(), "!") - 1;
            add(report, stretch.line, true,
                entry + " is left out: its command is " + std::to_string(command) +
                    " characters long with its line end, and at most 127 fit");
        }
        return;
    default:
        break;
    }
    std::string title = stored.title;
    std::string command = stored.command;
    bool has_bang = value.find('!') != std::string::npos;
    if (title == "\n") {
        add(report, stretch.line, false,
            key + " has nothing after it: the menu shows '" + std::to_string(slot) +
                ")' with no title and an empty line below it, and choosing " +
                std::to_string(slot) + " only beeps");
        return;
    }
    if (!has_bang) {
        add(report, stretch.line, false,
            entry + " has no '!', so no command: choosing " + std::to_string(slot) + " only beeps" +
                (title.back() == '\n'
                     ? ", and the title keeps the line end, so an empty line follows it on the "
                       "menu"
                     : ""));
    } else if (command == "\n") {
        add(report, stretch.line, false,
            entry + " has nothing after the '!': choosing " + std::to_string(slot) +
                " runs an empty command line, which does nothing, and the menu is drawn again");
    } else if (command.empty()) {
        add(report, stretch.line, false,
            entry + " has nothing after the '!': choosing " + std::to_string(slot) + " only beeps");
    }
    if (!title.empty() && title.back() == '\n') {
        title.pop_back();
    }
    std::size_t bad = 0;
    if (!valid_utf8(title, &bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(title[bad]));
        add(report, stretch.line, false,
            "the title of " + entry + " is not valid UTF-8 (byte " + byte + " at column " +
                std::to_string(stretch.column + static_cast<int>(key_length + bad)) +
                "): a UTF-8 terminal shows it as other characters or as replacement marks");
    }
    int end = title_end_column(title);
    if (end > SCREEN_COLUMNS) {
        add(report, stretch.line, false,
            "the title of " + entry + " is too wide: beside its number it needs " +
                std::to_string(end) + " of 80 columns, so its menu line wraps (" +
                std::to_string(SCREEN_COLUMNS - TITLE_COLUMN) + " characters fit)");
    }
}

std::string first_word(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !is_space(text[end]) && text[end] != '\0') {
        ++end;
    }
    std::string word = text.substr(start, end - start);
    return word.size() > 20 ? word.substr(0, 20) + "..." : word;
}

// What stands after the value that the scan took: ignored by the menu.
std::string after_value(const std::string& text, std::size_t key_length, bool number) {
    std::size_t i = key_length;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    if (number) {
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
    } else {
        while (i < text.size() && !is_space(text[i]) && text[i] != '\0') {
            ++i;
        }
    }
    std::string rest = text.substr(i);
    rest = rest.substr(0, rest.find('\0'));
    std::size_t last = rest.find_last_not_of(" \t\r\n\v\f");
    return last == std::string::npos ? "" : rest.substr(0, last + 1);
}

// The digits written differ from the number taken: beyond the 32-bit range.
bool number_clamped(const std::string& text, std::size_t key_length, std::int32_t taken) {
    std::size_t i = key_length;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    std::size_t digits = 0;
    while (i + digits < text.size() && text[i + digits] >= '0' && text[i + digits] <= '9') {
        ++digits;
    }
    if (digits > 10) {
        return true;
    }
    long long written = digits == 0 ? 0 : std::stoll(text.substr(i, digits));
    return written != std::llabs(static_cast<long long>(taken));
}

void check_scan_line(const Reading& reading, int key, const Stretch& stretch, int how,
                     CheckReport* report) {
    const KeySearch& search = reading.search[key];
    std::string name = search.key;
    std::size_t key_length = name.size();
    bool timeout = key == TIMEOUT_KEY;
    std::string built_in = timeout ? built_in_timeout_text() : built_in_pause_text();
    std::size_t nul = stretch.text.find('\0');
    std::string nul_text = nul == std::string::npos
                               ? ""
                               : " (the line holds a NUL byte at column " +
                                     std::to_string(stretch.column + static_cast<int>(nul)) +
                                     ", and the menu reads it only up to there)";
    if (stretch.column != 1 && how == 0) {
        return; // a piece passed over: the long line's own warning covers it
    }
    if (stretch.column != 1 && how == -1 && starts_with(stretch.text, search.key)) {
        add(report, stretch.line, true,
            piece_text(stretch) + name + " with nothing after it" + nul_text +
                "; the menu stops looking for " + name + " there and keeps " + built_in +
                hidden_text(reading, key));
        return;
    }
    if (stretch.column != 1) {
        add(report, stretch.line, true,
            piece_text(stretch) + name + ", so it is read as a line of its own");
    }
    if (how == -1) {
        if (!starts_with(stretch.text, search.key)) {
            std::string hidden = hidden_text(reading, key);
            if (!hidden.empty()) {
                add(report, stretch.line, true,
                    "this line breaks off at a NUL byte partway through " + name +
                        ", and the menu's search for " + name + " stops here" + hidden);
            }
            return;
        }
        add(report, stretch.line, true,
            name + " has no value" + nul_text + ": the menu stops looking for " + name +
                " here and keeps " + built_in + hidden_text(reading, key));
        return;
    }
    std::string written = first_word(stretch.text.substr(key_length));
    if (how == 0) {
        add(report, stretch.line, true,
            name + written + " is not a number: the menu passes this line over, and " +
                effect_of_missing(reading, key));
        return;
    }
    if (timeout) {
        std::int32_t seconds = report->timeout_seconds;
        std::uint16_t ticks = ticks_for_timeout(seconds);
        std::string taken = number_clamped(stretch.text, key_length, seconds)
                                ? " (taken as " + std::to_string(seconds) + ")"
                                : "";
        if (seconds < 0 || seconds > LONGEST_TIMEOUT_SECONDS) {
            std::string waits = ticks == 0 ? "the menu does not wait at all"
                                           : "the menu waits " + seconds_text(ticks);
            add(report, stretch.line, true,
                name + written + taken +
                    (seconds < 0 ? " is negative" : " is more than the countdown holds") +
                    ": it counts tenths of a second in 16 bits, up to 6553 seconds, and "
                    "wraps, so " +
                    waits + " instead");
        } else if (seconds == 0) {
            add(report, stretch.line, false,
                "Timeout=0: the menu does not wait at all; the boot goes on as soon as it is "
                "drawn");
        }
    } else {
        char word[PROFILE_TEXT_SIZE];
        visit(search, key, stretch, nullptr, word);
        if (switch_number(word, -1) < 0) {
            add(report, stretch.line, true,
                name + written + " is neither ON nor OFF: the menu keeps " + built_in);
        }
    }
    std::string rest = after_value(stretch.text, key_length, timeout);
    if (!rest.empty()) {
        std::size_t text_start = rest.find_first_not_of(" \t\v\f\r");
        std::string taken =
            timeout ? "the countdown is " + std::to_string(report->timeout_seconds) + " seconds"
                    : std::string("the switch reads ") + written;
        std::string value = timeout ? std::to_string(report->timeout_seconds) : written;
        add(report, stretch.line, false,
            "the text after " + name + value + " (" + quote(first_word(rest)) +
                ") is ignored: " + taken +
                (rest[text_start] == ';' ? "; a ';' starts a comment only at the start of a line"
                                         : ""));
    }
    if (!nul_text.empty()) {
        add(report, stretch.line, false,
            "a NUL byte at column " + std::to_string(stretch.column + static_cast<int>(nul)) +
                ": the menu reads this line only up to it");
    }
}

// Bytes the menu reads otherwise than an editor shows them, once per line each.
void check_bytes(const Line& line, const Reading& reading, CheckReport* report) {
    bool carriage_return = false;
    bool ctrl_z = false;
    for (int i = line.first; i < line.first + line.count; ++i) {
        const Stretch& stretch = reading.stretches[static_cast<std::size_t>(i)];
        for (std::size_t at = 0; at < stretch.text.size(); ++at) {
            char c = stretch.text[at];
            std::string column = std::to_string(stretch.column + static_cast<int>(at));
            if (c == '\r' && !carriage_return) {
                carriage_return = true;
                std::size_t next = at + 1;
                while (next < stretch.text.size() && is_blank(stretch.text[next])) {
                    ++next;
                }
                std::string key = exact_key_at(stretch.text, next);
                if (!key.empty()) {
                    add(report, stretch.line, true,
                        "a carriage return at column " + column +
                            " is not followed by a line feed, so the menu does not end the line "
                            "there: the " +
                            key + " after it is not read as a key");
                } else {
                    add(report, stretch.line, false,
                        "a carriage return at column " + column +
                            " is not followed by a line feed: the menu reads it as an ordinary "
                            "character, not as a line end");
                }
            } else if (c == 26 && !ctrl_z) {
                ctrl_z = true;
                add(report, stretch.line, false,
                    "a Ctrl-Z at column " + column +
                        " is read as an ordinary character: only a Ctrl-Z that is the file's "
                        "very last byte ends the text");
            }
        }
    }
}

void check_line(const Reading& reading, const Line& line, CheckReport* report) {
    int error_count = report->error_count;
    for (int i = line.first; i < line.first + line.count; ++i) {
        const Stretch& stretch = reading.stretches[static_cast<std::size_t>(i)];
        if (stretch.text[0] == ';') {
            continue;
        }
        bool keyed = false;
        bool explained = false;
        for (int key = 1; key < KEY_COUNT && !keyed; ++key) {
            const KeySearch& search = reading.search[key];
            int how = visit(search, key, stretch, nullptr, nullptr);
            if (starts_with(stretch.text, search.key)) {
                keyed = true;
                if (search.end != NOT_FOUND && search.end < i) {
                    check_unread_key_line(reading, key, i, report);
                } else if (key < TIMEOUT_KEY) {
                    check_entry_line(reading, key, stretch, line, report);
                } else {
                    check_scan_line(reading, key, stretch, how, report);
                }
            } else if (how == -1 && search.end == i) {
                // Broken off partway through a key: the search stops all the same.
                std::size_t before = report->diagnostics.size();
                check_scan_line(reading, key, stretch, how, report);
                explained = explained || report->diagnostics.size() > before;
            }
        }
        if (!keyed && !explained && stretch.column == 1) {
            // Judged as the menu sees it: up to a NUL byte, if there is one.
            std::size_t nul = stretch.text.find('\0');
            Stretch seen = stretch;
            seen.text = stretch.text.substr(0, nul);
            if (!seen.text.empty()) {
                check_other_line(reading, seen, report);
            }
            if (nul != std::string::npos) {
                add(report, stretch.line, false,
                    "a NUL byte at column " + std::to_string(static_cast<int>(nul) + 1) +
                        ": the menu reads this line only up to it");
            }
        }
    }
    check_bytes(line, reading, report);
    if (line.count > 1 && report->error_count == error_count) {
        const Stretch& first = reading.stretches[static_cast<std::size_t>(line.first)];
        add(report, first.line, false,
            "this line is " + std::to_string(line.length) +
                " characters long with its line end: the menu reads lines in pieces of 255 "
                "and takes each piece as a line of its own");
    }
}

} // namespace

void check_ini(const std::string& bytes, CheckReport* report) {
    report->diagnostics.clear();
    std::memset(report->entries, 0, sizeof report->entries);
    report->error_count = 0;
    report->warning_count = 0;
    Reading reading;
    read_stretches(bytes, &reading);
    search_keys(&reading);
    settle_values(&reading, report);
    if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF")) {
        // Every other character a NUL byte: one finding says it all.
        add(report, 1, true,
            "the file begins with a UTF-16 byte order mark: the menu reads single bytes, and "
            "keys written in UTF-16 are never found; save it as UTF-8 or plain ASCII");
        return;
    }
    for (const Line& line : reading.lines) {
        check_line(reading, line, report);
    }
}

std::string compare_with_menu(const std::string& bytes, const CheckReport& report) {
    std::memset(menu_table, 0, sizeof menu_table);
    timeout_seconds = BUILT_IN_TIMEOUT_SECONDS;
    pause_after_command = BUILT_IN_PAUSE_AFTER_COMMAND;
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (file == nullptr) {
        return "the text cannot be read from memory";
    }
    read_menu_settings(file);
    std::fclose(file);
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        if (std::strcmp(menu_table[slot].title, report.entries[slot].title) != 0) {
            return "the title of entry " + std::to_string(slot);
        }
        if (std::strcmp(menu_table[slot].command, report.entries[slot].command) != 0) {
            return "the command of entry " + std::to_string(slot);
        }
    }
    if (timeout_seconds != report.timeout_seconds) {
        return "the timeout";
    }
    if (pause_after_command != report.pause_after_command) {
        return "the pause switch";
    }
    return "";
}
