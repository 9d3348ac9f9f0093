#include "check/check.h"

#include "config/profile.h"
#include "config/settings.h"
#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int NOT_FOUND = -1;

// One stretch as the menu reads it (at most PROFILE_LINE_MAX characters): a line, or a
// piece of one.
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

// One of the menu's lookups, and where its search from the top ends: the stretch and how
// (1 found, -1 stopped), with what the stretch gave.
struct Search {
    const IniKey* key;
    int row;                          // the key's row in INI_KEYS
    int slot;                         // the entry's slot for a key with slots; else 0
    char key_text[INI_KEY_TEXT_SIZE]; // what the line must begin with: "Menu5=", "Timeout="
    char pattern[INI_KEY_TEXT_SIZE];  // what the lookup matches: "Menu5=", "Timeout=%d"
    int end;
    int how;
    ProfileQuery found;
};

struct Reading {
    std::vector<Stretch> stretches;
    std::vector<Line> lines;
    Search search[INI_LOOKUP_COUNT];
    int entry_outcome[MENU_SLOTS];
    bool entry_has_nul[MENU_SLOTS];
};

bool is_entry(const Search& search) {
    return search.key->setting == nullptr;
}

// The menu's lookups in their order, each named as the menu names its key.
void make_searches(Reading* reading) {
    int index = 0;
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        const IniKey& key = INI_KEYS[row];
        for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
            Search& search = reading->search[index++];
            search.key = &key;
            search.row = row;
            search.slot = slot;
            ini_key_text(key, slot, false, search.key_text);
            ini_key_text(key, slot, true, search.pattern);
            search.end = NOT_FOUND;
            search.how = 0;
            std::memset(&search.found, 0, sizeof search.found);
        }
    }
}

// The lookup's visit of one stretch: 1 it yields the value (into `query`), -1 the search
// ends there, 0 it is passed over.
int visit(const Search& search, const Stretch& stretch, ProfileQuery* query) {
    query->mode = search.key->mode;
    return profile_match_line(query, search.pattern, stretch.text.c_str(),
                              static_cast<int>(stretch.text.size()));
}

int visit(const Search& search, const Stretch& stretch) {
    ProfileQuery scratch;
    return visit(search, stretch, &scratch);
}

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

std::string switch_text(std::int32_t value) {
    return value == 1 ? "ON" : "OFF";
}

// The value a key keeps when its line is not read, and the verb that goes with it.
std::string built_in_text(const IniKey& key) {
    if (key.mode == PROFILE_NUMBER) {
        return "the built-in " + std::to_string(key.built_in) + " seconds";
    }
    return "the built-in " + switch_text(key.built_in);
}

std::string built_in_stays(const IniKey& key) {
    return built_in_text(key) + (key.mode == PROFILE_NUMBER ? " stay" : " stays");
}

// "Menu2= to Menu9=": the entry keys a person can set (slot 1 is the shell's).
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

// Every key the menu reads: "Menu2= to Menu9=, Timeout= and Pause=".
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

// Nothing but white space, as the scan counts it.
bool is_blank_text(const std::string& text) {
    return std::all_of(text.begin(), text.end(), profile_is_space);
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
    make_searches(reading);
    for (Search& search : reading->search) {
        for (std::size_t i = 0; i < reading->stretches.size(); ++i) {
            int how = visit(search, reading->stretches[i], &search.found);
            if (how != 0) {
                search.end = static_cast<int>(i);
                search.how = how;
                break;
            }
        }
    }
}

// What the searches give, as the lookup settles it: the value of the line found, else
// the built-in one.
void settle_values(Reading* reading, CheckReport* report) {
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        report->settings[row] = INI_KEYS[row].built_in;
    }
    for (Search& search : reading->search) {
        if (!is_entry(search)) {
            if (search.how == 1) {
                report->settings[search.row] =
                    search.key->mode == PROFILE_SWITCH
                        ? switch_number(search.found.value, search.key->built_in)
                        : search.found.number;
            }
            continue;
        }
        int slot = search.slot;
        reading->entry_outcome[slot] = ENTRY_NO_TITLE;
        reading->entry_has_nul[slot] = false;
        if (search.how != 1) {
            continue;
        }
        const std::string& text = reading->stretches[static_cast<std::size_t>(search.end)].text;
        reading->entry_has_nul[slot] = text.find('\0') != std::string::npos;
        reading->entry_outcome[slot] = store_menu_entry(&report->entries[slot], search.found.value);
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

// What the menu takes instead of a key line it does not read.
std::string effect_of_missing(const Reading& reading, int index) {
    const Search& search = reading.search[index];
    bool found = search.how == 1;
    std::string from =
        found ? where(reading.stretches[static_cast<std::size_t>(search.end)]) : std::string();
    if (is_entry(search)) {
        std::string slot = "entry " + std::to_string(search.slot);
        if (search.slot == SHELL_SLOT) {
            return slot + " is always the shell in any case";
        }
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

bool all_digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name that is one of the menu's keys whatever its case.
struct KnownName {
    int search;            // the lookup it names; NOT_FOUND for an entry key's name with no
                           // number or with one the menu has no slot for
    std::string canonical; // as the menu writes it: "Menu5", "Timeout"
    std::string number;    // an entry key's number as written
};

// Which key `name` is, whatever its case; false for a name that is none of them.
bool known_key(const Reading& reading, const std::string& name, KnownName* known) {
    std::string lower = lower_case(name);
    for (const Search& search : reading.search) {
        std::string key_name = search.key->name;
        std::string key_lower = lower_case(key_name);
        if (!is_entry(search)) {
            if (lower == key_lower) {
                *known = KnownName{static_cast<int>(&search - reading.search), key_name, ""};
                return true;
            }
            continue;
        }
        if (lower.compare(0, key_lower.size(), key_lower) != 0) {
            continue;
        }
        std::string digits = lower.substr(key_lower.size());
        if (!all_digits(digits)) {
            continue;
        }
        known->canonical = key_name + digits;
        known->number = digits;
        known->search = NOT_FOUND;
        for (const Search& entry : reading.search) {
            if (entry.key == search.key && digits == std::to_string(entry.slot)) {
                known->search = static_cast<int>(&entry - reading.search);
            }
        }
        return true;
    }
    return false;
}

// The key a text begins with at `at`, exactly as the menu reads keys; empty if none.
std::string exact_key_at(const Reading& reading, const std::string& text, std::size_t at) {
    for (const Search& search : reading.search) {
        if (text.compare(at, std::strlen(search.key_text), search.key_text) == 0) {
            return search.key_text;
        }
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

// The key a misspelt name most likely meant ("Timout" gives "Timeout"); empty if none. A
// slip of one letter in three is taken as meant.
std::string near_key(const std::string& name) {
    std::string lower = lower_case(name);
    std::size_t digits = lower.find_last_not_of("0123456789") + 1;
    std::string stem = lower.substr(0, digits);
    std::string number = lower.substr(digits);
    for (const IniKey& key : INI_KEYS) {
        std::string key_lower = lower_case(key.name);
        std::size_t slips = key_lower.size() / 3;
        if (key.setting == nullptr) {
            if (!number.empty() && edit_distance(stem, key_lower) <= slips) {
                return key.name + number;
            }
        } else if (stem.size() >= 4 && edit_distance(lower, key_lower) <= slips) {
            return key.name;
        }
    }
    return "";
}

// A line at its first column that matches no key as written: say why when it looks like one.
void check_other_line(const Reading& reading, const Stretch& stretch, CheckReport* report) {
    const std::string& text = stretch.text;
    if (stretch.line == 1 && starts_with(text, "\xEF\xBB\xBF")) {
        std::string key = exact_key_at(reading, text, 3);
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
    if (is_blank_text(text)) {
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
    KnownName known;
    bool is_key = !name.empty() && known_key(reading, name, &known);
    std::string written = text.substr(0, has_equals ? equals + 1 : end);
    if (is_key && known.search == NOT_FOUND) {
        std::string number = known.number.empty() ? "no entry number" : "no entry " + known.number;
        add(report, stretch.line, true,
            quote(written) + " is not a key: the menu has " + number + "; entries are " +
                entry_keys_text() + " (entry " + std::to_string(SHELL_SLOT) +
                " is the shell), so this line is ignored");
        return;
    }
    if (is_key) {
        const std::string& canonical = known.canonical;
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
                effect_of_missing(reading, known.search));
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
            "unknown key " + quote(written) + ": the menu reads only " + all_keys_text() +
                ", so this line is ignored");
        return;
    }
    add(report, stretch.line, false,
        "this line is neither a key nor a comment (a comment starts with ';'); the menu "
        "ignores it");
}

// The first key line below the end of the search, which the key would otherwise take.
int hidden_line(const Reading& reading, int index) {
    const Search& search = reading.search[index];
    for (std::size_t i = static_cast<std::size_t>(search.end) + 1; i < reading.stretches.size();
         ++i) {
        const Stretch& stretch = reading.stretches[i];
        if (stretch.column == 1 && starts_with(stretch.text, search.key_text)) {
            return static_cast<int>(i);
        }
    }
    return NOT_FOUND;
}

// The later lines of a key whose search ended earlier.
void check_unread_key_line(const Reading& reading, int search_index, int index,
                           CheckReport* report) {
    const Search& search = reading.search[search_index];
    const Stretch& stretch = reading.stretches[static_cast<std::size_t>(index)];
    if (stretch.column != 1) {
        return; // a piece of a long line: the long line's own warning covers it
    }
    const Stretch& end = reading.stretches[static_cast<std::size_t>(search.end)];
    if (search.how == -1) {
        if (hidden_line(reading, search_index) == index) {
            return; // named by the line that stops the search
        }
        add(report, stretch.line, true,
            std::string(search.key_text) + " is given again: this line is never read, since the " +
                "search for " + search.key_text + " stops at " + where(end));
        return;
    }
    add(report, stretch.line, true,
        std::string(search.key_text) + " is given again: the menu reads only the first one, at " +
            where(end) + ", and never this line");
}

std::string hidden_text(const Reading& reading, int index) {
    int hidden = hidden_line(reading, index);
    if (hidden == NOT_FOUND) {
        return "";
    }
    return ", so " + where(reading.stretches[static_cast<std::size_t>(hidden)]) + " is never read";
}

std::string pieces_text() {
    return "the menu reads it in pieces of " + std::to_string(PROFILE_LINE_MAX);
}

std::string piece_text(const Stretch& stretch) {
    return "this line is longer than " + std::to_string(PROFILE_LINE_MAX) + " characters, and " +
           pieces_text() + ": the piece from column " + std::to_string(stretch.column) +
           " begins with ";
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

void check_entry_line(const Reading& reading, int index, const Stretch& stretch, const Line& line,
                      CheckReport* report) {
    int slot = reading.search[index].slot;
    std::string entry = "entry " + std::to_string(slot);
    std::string key = reading.search[index].key_text;
    std::size_t key_length = key.size();
    if (stretch.column != 1) {
        add(report, stretch.line, true,
            piece_text(stretch) + key + ", so it sets " + entry + " as a line of its own");
    }
    if (slot == SHELL_SLOT) {
        add(report, stretch.line, true,
            key + " is ignored: " + entry + " is always the shell (" + shell_text() + "); use " +
                entry_keys_text());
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
                    " characters long, and the menu reads at most " +
                    std::to_string(PROFILE_LINE_MAX) + " at a time");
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
                    ", and at most " + std::to_string(sizeof(MenuEntry::title) - 1) + " fit");
        } else {
            std::size_t command = value.size() - std::strcspn(value.c_str(), "!") - 1;
            add(report, stretch.line, true,
                entry + " is left out: its command is " + std::to_string(command) +
                    " characters long with its line end, and at most " +
                    std::to_string(sizeof(MenuEntry::command) - 1) + " fit");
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
    // Measured on the menu's own line, as the menu follows the cursor over it.
    int end = entry_line_width(slot, title.c_str());
    if (end > FALLBACK_SCREEN_COLUMNS) {
        add(report, stretch.line, false,
            "the title of " + entry + " is too wide: beside its number it needs " +
                std::to_string(end) + " of " + std::to_string(FALLBACK_SCREEN_COLUMNS) +
                " columns, so its menu line wraps (" +
                std::to_string(FALLBACK_SCREEN_COLUMNS - entry_line_width(slot, "")) +
                " characters fit)");
    }
}

// The first word of `text` as the scan reads one, shortened for a message.
std::string first_word(const std::string& text) {
    char word[PROFILE_TEXT_SIZE];
    read_word(profile_skip_space(text.c_str()), word);
    std::string shown = word;
    return shown.size() > 20 ? shown.substr(0, 20) + "..." : shown;
}

// Where the value the scan took ends in a line that gave one, and whether the digits
// written were beyond the range the number is held in.
const char* value_end(const Search& search, const Stretch& stretch, bool* clamped) {
    const char* start = profile_skip_space(stretch.text.c_str() + std::strlen(search.key_text));
    *clamped = false;
    if (search.key->mode == PROFILE_NUMBER) {
        std::int32_t number = 0;
        const char* end = read_number(start, &number, clamped);
        return end != nullptr ? end : start;
    }
    char word[PROFILE_TEXT_SIZE];
    return read_word(start, word);
}

// What stands after the value that the scan took, up to a NUL byte: ignored by the menu.
std::string after_value(const Search& search, const Stretch& stretch) {
    bool clamped = false;
    std::string rest = value_end(search, stretch, &clamped);
    while (!rest.empty() && profile_is_space(rest.back())) {
        rest.pop_back();
    }
    return rest;
}

void check_scan_line(const Reading& reading, int index, const Stretch& stretch, int how,
                     CheckReport* report) {
    const Search& search = reading.search[index];
    std::string name = search.key_text;
    std::size_t key_length = name.size();
    bool number = search.key->mode == PROFILE_NUMBER;
    std::string built_in = built_in_text(*search.key);
    std::size_t nul = stretch.text.find('\0');
    std::string nul_text = nul == std::string::npos
                               ? ""
                               : " (the line holds a NUL byte at column " +
                                     std::to_string(stretch.column + static_cast<int>(nul)) +
                                     ", and the menu reads it only up to there)";
    if (stretch.column != 1 && how == 0) {
        return; // a piece passed over: the long line's own warning covers it
    }
    if (stretch.column != 1 && how == -1 && starts_with(stretch.text, search.key_text)) {
        add(report, stretch.line, true,
            piece_text(stretch) + name + " with nothing after it" + nul_text +
                "; the menu stops looking for " + name + " there and keeps " + built_in +
                hidden_text(reading, index));
        return;
    }
    if (stretch.column != 1) {
        add(report, stretch.line, true,
            piece_text(stretch) + name + ", so it is read as a line of its own");
    }
    if (how == -1) {
        if (!starts_with(stretch.text, search.key_text)) {
            std::string hidden = hidden_text(reading, index);
            if (!hidden.empty()) {
                add(report, stretch.line, true,
                    "this line breaks off at a NUL byte partway through " + name +
                        ", and the menu's search for " + name + " stops here" + hidden);
            }
            return;
        }
        add(report, stretch.line, true,
            name + " has no value" + nul_text + ": the menu stops looking for " + name +
                " here and keeps " + built_in + hidden_text(reading, index));
        return;
    }
    std::string written = first_word(stretch.text.substr(key_length));
    if (how == 0) {
        add(report, stretch.line, true,
            name + written + " is not a number: the menu passes this line over, and " +
                effect_of_missing(reading, index));
        return;
    }
    std::int32_t value = report->settings[search.row];
    if (number) {
        std::uint16_t ticks = ticks_for_timeout(value);
        bool clamped = false;
        value_end(search, stretch, &clamped);
        std::string taken = clamped ? " (taken as " + std::to_string(value) + ")" : "";
        if (value < search.key->lowest || value > search.key->highest) {
            std::string waits = ticks == 0 ? "the menu does not wait at all"
                                           : "the menu waits " + seconds_text(ticks);
            add(report, stretch.line, true,
                name + written + taken +
                    (value < 0 ? " is negative" : " is more than the countdown holds") +
                    ": it counts tenths of a second in " +
                    std::to_string(std::numeric_limits<decltype(countdown_ticks)>::digits) +
                    " bits, up to " + std::to_string(search.key->highest) +
                    " seconds, and wraps, so " + waits + " instead");
        } else if (value == 0) {
            add(report, stretch.line, false,
                name + "0: the menu does not wait at all; the boot goes on as soon as it is "
                       "drawn");
        }
    } else {
        ProfileQuery query;
        visit(search, stretch, &query);
        if (switch_number(query.value, -1) < 0) {
            add(report, stretch.line, true,
                name + written + " is neither " + switch_text(search.key->highest) + " nor " +
                    switch_text(search.key->lowest) + ": the menu keeps " + built_in);
        }
    }
    std::string rest = after_value(search, stretch);
    if (!rest.empty()) {
        std::string taken =
            number ? std::string(search.key->what) + " is " + std::to_string(value) + " seconds"
                   : "the switch reads " + written;
        std::string shown = number ? std::to_string(value) : written;
        add(report, stretch.line, false,
            "the text after " + name + shown + " (" + quote(first_word(rest)) +
                ") is ignored: " + taken +
                (*profile_skip_space(rest.c_str()) == ';'
                     ? "; a ';' starts a comment only at the start of a line"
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
                std::string key = exact_key_at(reading, stretch.text, next);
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
        for (int index = 0; index < INI_LOOKUP_COUNT && !keyed; ++index) {
            const Search& search = reading.search[index];
            int how = visit(search, stretch);
            if (starts_with(stretch.text, search.key_text)) {
                keyed = true;
                if (search.end != NOT_FOUND && search.end < i) {
                    check_unread_key_line(reading, index, i, report);
                } else if (is_entry(search)) {
                    check_entry_line(reading, index, stretch, line, report);
                } else {
                    check_scan_line(reading, index, stretch, how, report);
                }
            } else if (how == -1 && search.end == i) {
                // Broken off partway through a key: the search stops all the same.
                std::size_t before = report->diagnostics.size();
                check_scan_line(reading, index, stretch, how, report);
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
                " characters long with its line end: the menu reads lines in pieces of " +
                std::to_string(PROFILE_LINE_MAX) + " and takes each piece as a line of its own");
    }
}

} // namespace

std::string seconds_text(std::uint16_t ticks) {
    std::string text = std::to_string(ticks / 10);
    if (ticks % 10 != 0) {
        // Appended in two steps: g++ 12 at -O3 warns falsely about "." + a string.
        text += '.';
        text += std::to_string(ticks % 10);
    }
    return text + (ticks == 10 ? " second" : " seconds");
}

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

std::int32_t report_setting(const CheckReport& report, const std::int32_t* setting) {
    int row = ini_key_row(setting);
    return row >= 0 ? report.settings[row] : 0;
}

std::string compare_with_menu(const std::string& bytes, const CheckReport& report) {
    reset_menu_settings();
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
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        const IniKey& key = INI_KEYS[row];
        if (key.setting != nullptr && *key.setting != report.settings[row]) {
            return key.what;
        }
    }
    return "";
}
