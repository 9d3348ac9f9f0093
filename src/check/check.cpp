#include "check/check.h"

#include "config/profile.h"
#include "config/settings.h"
#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace {

constexpr int NOT_FOUND = -1;
// Findings of one kind shown one by one before the rest are summed up, as compilers do:
// a file of a million alike lines must neither fill the memory nor the screen.
constexpr int SHOWN_OF_A_KIND = 3;

// Line numbers, columns and counts are ints: the limits keep them far below their range.
static_assert(CHECK_LIMITS.most + PROFILE_LINE_MAX < std::numeric_limits<int>::max() / 2);

struct Place {
    int line;
    int column;
};

// One stretch as the menu reads it (at most PROFILE_LINE_MAX characters): a line, or a
// piece of one.
struct Stretch {
    std::string text; // NUL bytes included
    int line;
    int column;         // 1-based, in characters as read
    std::int64_t index; // counted from 0 in stretches, the same in both readings
};

// One of the menu's lookups, and where its search from the top ends: the stretch and how
// (1 found, -1 stopped), with what the stretch gave.
struct Search {
    const IniKey* key;
    int row;                          // the key's row in INI_KEYS
    int slot;                         // the entry's slot for a key with slots; else 0
    char key_text[INI_KEY_TEXT_SIZE]; // what the line must begin with: "Menu5=", "Timeout="
    char pattern[INI_KEY_TEXT_SIZE];  // what the lookup matches: "Menu5=", "Timeout=%d"
    std::int64_t end;                 // NOT_FOUND: no stretch read ends it
    Place end_place;
    int how;
    ProfileQuery found;
    // For a search that stops (-1): the first key line below its end, which it never reads.
    std::int64_t hidden;
    Place hidden_place;
};

// What the first reading learns, before any line is judged.
struct Reading {
    Search search[INI_LOOKUP_COUNT];
    int entry_outcome[MENU_SLOTS];
    bool entry_has_nul[MENU_SLOTS];
    CheckLimits limits;
    std::int64_t stop; // the first stretch not read; NOT_FOUND: read to the end
    Place stop_place;
    bool all_ended;      // every search ends before `stop`
    Place settled_place; // where the last of them ends
};

// What a finding says, one name for each place that makes one. Findings are counted and
// summed up by their kind: the name, the lookup it is about and, where one line says
// several things, which of them. A new finding takes a name of its own, else its lines
// would be summed up with another's.
enum class FindingKind {
    // Lines that are no key the menu reads (check_other_line).
    BOM_HIDES_KEY,           // a key after a UTF-8 byte order mark on the first line
    BOM,                     // a UTF-8 byte order mark, no key after it
    NO_SUCH_ENTRY,           // Menu0=, Menu10=, Menu=
    KEY_MISWRITTEN,          // a key in another case, after blanks, without its '='
    SECTION_HEADING,         // [name]
    MISSPELT_KEY,            // Timout=: near a key
    UNKNOWN_KEY,             // Foo=
    NEITHER_KEY_NOR_COMMENT, // any other line
    // A key's later lines (check_unread_key_line).
    KEY_AGAIN_AFTER_STOP, // the search stopped at an earlier line
    KEY_AGAIN,            // an earlier line gave the value
    // An entry's line (check_entry_line, check_command).
    COMMAND_WAITS,            // a systemctl that waits for a job
    COMMAND_PAGES,            // a tool that opens a pager
    ENTRY_IN_PIECE,           // read as a line of its own, a piece of a longer one
    SHELL_ENTRY,              // Menu1=
    ENTRY_NUL,                // left out: a NUL byte
    ENTRY_EMPTY,              // nothing at all after the key
    ENTRY_WITHOUT_TITLE,      // left out: nothing before the '!'
    ENTRY_TOO_LONG,           // left out: title, command or line too long
    ENTRY_LINE_END_ONLY,      // only a line end after the key
    ENTRY_WITHOUT_BANG,       // no '!', so no command
    ENTRY_EMPTY_COMMAND_LINE, // only a line end after the '!'
    ENTRY_WITHOUT_COMMAND,    // nothing after the '!'
    TITLE_NOT_UTF8,
    TITLE_TOO_WIDE,
    // The line of a key with a value that is scanned (check_scan_line).
    VALUE_MISSING_IN_PIECE, // the key and nothing after it, in a piece of a longer line
    KEY_IN_PIECE,           // read as a line of its own, a piece of a longer one
    KEY_CUT_BY_NUL,         // a NUL byte partway through the key stops its search
    VALUE_MISSING,          // the key and nothing after it: the search stops
    NOT_A_NUMBER,
    TIMEOUT_WRAPS,    // below 0 or beyond what the countdown holds
    NO_COUNTDOWN,     // Timeout=0
    NOT_A_SWITCH,     // neither ON nor OFF
    TEXT_AFTER_VALUE, // ignored
    NUL_IN_KEY_LINE,  // the value's line is read up to it
    // Bytes in any line, held to the end of the line (check_bytes).
    CR_HIDES_KEY, // a carriage return without a line feed, a key after it
    LONE_CR,      // a carriage return without a line feed
    CTRL_Z,       // a Ctrl-Z that is not the file's last byte
    // The line and the file as a whole.
    NUL_IN_LINE,      // a line that is no key's, read up to it
    LONG_LINE,        // read in pieces
    UTF16,            // a UTF-16 byte order mark
    REST_NOT_CHECKED, // the check stops past the menu's last lookup
};

struct Kind {
    FindingKind finding;
    int search = NOT_FOUND;
    int variant = 0;
    auto operator<=>(const Kind&) const = default;
};

struct KindCount {
    int shown;
    std::size_t summary; // the sum's place in the report, once it has one
};

// A finding held back to the end of its line.
struct Held {
    int line;
    bool error;
    std::string message;
    FindingKind kind;
};

// The line being judged, as far as it has been read.
struct Line {
    int count; // stretches
    std::int64_t length;
    bool cut; // the check stops partway through it
    int errors_before;
    bool carriage_return; // each said once a line
    bool ctrl_z;
    std::vector<Held> bytes; // said after everything else on the line
};

struct Findings {
    CheckReport* report;
    std::map<Kind, KindCount> kinds;
    Line line;
    // Findings that need the whole line, such as its length: their place, and their text
    // once the line has ended.
    std::vector<std::pair<std::size_t, std::function<std::string(const Line&)>>> at_line_end;
};

bool is_entry(const Search& search) {
    return search.key->setting == nullptr;
}

// The menu's lookups in their order, each named as the menu names its key, none ended.
void start_reading(Reading* reading, const CheckLimits& limits) {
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
            search.end_place = Place{0, 0};
            search.how = 0;
            std::memset(&search.found, 0, sizeof search.found);
            search.hidden = NOT_FOUND;
            search.hidden_place = Place{0, 0};
        }
    }
    for (int slot = 0; slot < MENU_SLOTS; ++slot) {
        reading->entry_outcome[slot] = ENTRY_NO_TITLE;
        reading->entry_has_nul[slot] = false;
    }
    reading->limits = limits;
    reading->stop = NOT_FOUND;
    reading->stop_place = Place{0, 0};
    reading->all_ended = false;
    reading->settled_place = Place{0, 0};
}

// The lookup's visit of one stretch: 1 it yields the value (into `query`), -1 the search
// ends there, 0 it is passed over.
int visit(const Search& search, const Stretch& stretch, ProfileQuery* query) {
    query->mode = search.key->mode;
    return profile_match_line(query, search.pattern, stretch.text.c_str(),
                              static_cast<int>(stretch.text.size()));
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
    if (prefix[0] != '\0' && (text.empty() || text[0] != prefix[0])) {
        return false; // the usual answer, at once
    }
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

std::string mib_text(std::int64_t characters) {
    return std::to_string(characters >> 20) + " MiB";
}

// Counts a finding, and keeps it, or adds it to the sum of its kind once a few are kept.
// Returns its place in the report, or NOT_FOUND when it went into the sum.
std::int64_t add(Findings* findings, int line, bool error, std::string_view message, Kind kind) {
    CheckReport* report = findings->report;
    if (error) {
        ++report->error_count;
    } else {
        ++report->warning_count;
    }
    KindCount& count = findings->kinds[kind];
    std::vector<CheckDiagnostic>& diagnostics = report->diagnostics;
    if (count.shown < SHOWN_OF_A_KIND) {
        ++count.shown;
        diagnostics.push_back(CheckDiagnostic{line, error, std::string(message), 0});
        std::int64_t at = static_cast<std::int64_t>(diagnostics.size()) - 1;
        if (count.shown == SHOWN_OF_A_KIND) {
            // Its place is kept right after the last one shown; it is dropped if unused.
            count.summary = diagnostics.size();
            diagnostics.push_back(CheckDiagnostic{line, error, "", 0});
        }
        return at;
    }
    CheckDiagnostic& summary = diagnostics[count.summary];
    ++summary.repeats;
    summary.line = std::max(summary.line, line);
    return NOT_FOUND;
}

// A finding whose text waits for the end of the line.
void add_at_line_end(Findings* findings, int line, bool error,
                     std::function<std::string(const Line&)> message, Kind kind) {
    std::int64_t at = add(findings, line, error, "", kind);
    if (at != NOT_FOUND) {
        findings->at_line_end.emplace_back(static_cast<std::size_t>(at), std::move(message));
    }
}

// The sums a place was kept for: dropped where unused, else given their text.
void sum_up(CheckReport* report) {
    std::vector<CheckDiagnostic>& diagnostics = report->diagnostics;
    diagnostics.erase(std::remove_if(diagnostics.begin(), diagnostics.end(),
                                     [](const CheckDiagnostic& diagnostic) {
                                         return diagnostic.message.empty() &&
                                                diagnostic.repeats == 0;
                                     }),
                      diagnostics.end());
    for (CheckDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.repeats > 0) {
            diagnostic.message = diagnostic.repeats == 1
                                     ? "the same on line " + std::to_string(diagnostic.line)
                                     : "the same on " + std::to_string(diagnostic.repeats) +
                                           " more lines, up to line " +
                                           std::to_string(diagnostic.line);
        }
    }
}

std::string where(Place place) {
    std::string text = "line " + std::to_string(place.line);
    if (place.column != 1) {
        text += ", column " + std::to_string(place.column);
    }
    return text;
}

// What the menu takes instead of a key line it does not read.
std::string effect_of_missing(const Reading& reading, int index) {
    const Search& search = reading.search[index];
    bool found = search.how == 1;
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
        if (search.slot != search.key->first_slot) {
            continue; // the key's other slots: the same name
        }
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
void check_other_line(const Reading& reading, const Stretch& stretch, Findings* findings) {
    const std::string& text = stretch.text;
    if (stretch.line == 1 && starts_with(text, "\xEF\xBB\xBF")) {
        std::string key = exact_key_at(reading, text, 3);
        if (!key.empty()) {
            add(findings, 1, true,
                "the file begins with a UTF-8 byte order mark, which the menu reads as text, so "
                "the " +
                    key + " on this line is not read as a key; save the file without it",
                Kind{FindingKind::BOM_HIDES_KEY});
        } else {
            add(findings, 1, false,
                "the file begins with a UTF-8 byte order mark, which the menu reads as text: a "
                "key on the first line would not be read; save the file without it",
                Kind{FindingKind::BOM});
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
        add(findings, stretch.line, true,
            quoted_text(written) + " is not a key: the menu has " + number + "; entries are " +
                entry_keys_text() + " (entry " + std::to_string(SHELL_SLOT) +
                " is the shell), so this line is ignored",
            Kind{FindingKind::NO_SUCH_ENTRY});
        return;
    }
    if (is_key) {
        const std::string& canonical = known.canonical;
        std::vector<std::string> reasons;
        int variant = 0; // which reasons: each mix is a kind of its own
        if (start > 0) {
            reasons.push_back("a key must start in the first column");
            variant |= 1;
        }
        if (name != canonical) {
            reasons.push_back("keys are case-sensitive");
            variant |= 2;
        }
        if (!has_equals) {
            reasons.push_back("there is no '=' after the key");
            variant |= 4;
        } else if (equals > end) {
            reasons.push_back("no blank may stand before the '='");
            variant |= 8;
        }
        std::string why;
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            why += (i == 0 ? "" : ", and ") + reasons[i];
        }
        add(findings, stretch.line, true,
            quoted_text(written) + " is not read as " + canonical + "=: " + why + "; " +
                effect_of_missing(reading, known.search),
            Kind{FindingKind::KEY_MISWRITTEN, known.search, variant});
        return;
    }
    if (text[start] == '[') {
        add(findings, stretch.line, false,
            "the menu has no sections: " + quoted_text(text.substr(0, text.find('\n'))) +
                " is an ordinary line, and every key is looked up in the whole file",
            Kind{FindingKind::SECTION_HEADING});
        return;
    }
    std::string meant = near_key(name);
    if (!meant.empty() && has_equals) {
        add(findings, stretch.line, true,
            quoted_text(written) + " is not a key the menu knows: did you mean " + meant +
                "=? This line is ignored",
            Kind{FindingKind::MISSPELT_KEY});
        return;
    }
    if (!name.empty() && has_equals) {
        add(findings, stretch.line, false,
            "unknown key " + quoted_text(written) + ": the menu reads only " + all_keys_text() +
                ", so this line is ignored",
            Kind{FindingKind::UNKNOWN_KEY});
        return;
    }
    add(findings, stretch.line, false,
        "this line is neither a key nor a comment (a comment starts with ';'); the menu "
        "ignores it",
        Kind{FindingKind::NEITHER_KEY_NOR_COMMENT});
}

// The later lines of a key whose search ended earlier.
void check_unread_key_line(const Reading& reading, int search_index, const Stretch& stretch,
                           Findings* findings) {
    const Search& search = reading.search[search_index];
    if (stretch.column != 1) {
        return; // a piece of a long line: the long line's own warning covers it
    }
    if (search.how == -1) {
        if (search.hidden == stretch.index) {
            return; // named by the line that stops the search
        }
        add(findings, stretch.line, true,
            std::string(search.key_text) + " is given again: this line is never read, since the " +
                "search for " + search.key_text + " stops at " + where(search.end_place),
            Kind{FindingKind::KEY_AGAIN_AFTER_STOP, search_index});
        return;
    }
    add(findings, stretch.line, true,
        std::string(search.key_text) + " is given again: the menu reads only the first one, at " +
            where(search.end_place) + ", and never this line",
        Kind{FindingKind::KEY_AGAIN, search_index});
}

std::string hidden_text(const Reading& reading, int index) {
    const Search& search = reading.search[index];
    if (search.hidden == NOT_FOUND) {
        return "";
    }
    return ", so " + where(search.hidden_place) + " is never read";
}

// A line's length with its line end, "303 characters long", or as far as it was read.
std::string length_text(const Line& line) {
    if (line.cut) {
        return "more than " + std::to_string(line.length) + " characters long";
    }
    return std::to_string(line.length) + " characters long";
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

// An entry's command as /bin/sh splits it, far enough to tell which programs it runs and
// how: simple commands with their assignments and words, quotes removed.
struct ShellCommand {
    std::vector<std::string> assignments; // NAME=value before the command word
    std::vector<std::string> words;       // the command word and its arguments
    std::vector<bool> expanded;           // by word: the shell expands it ($, `, a glob, ~)
    std::vector<std::size_t> word_ends;   // by word: where it ends in the text
    std::size_t begin;                    // where it stands in the text, to its last word
    std::size_t end;
    bool output_elsewhere; // its standard output goes into a pipe or a file, not the console
    bool background;       // the shell goes on without waiting for it (&)
};

constexpr std::size_t NONE = std::string::npos;

bool is_shell_operator(char c) {
    return std::strchr(";&|()<>", c) != nullptr;
}

// Where the expansion that starts at `at` ($NAME, ${...}, $(...), $((...)), `...`) ends.
std::size_t expansion_end(const std::string& text, std::size_t at) {
    if (text[at] == '`') {
        std::size_t i = at + 1;
        while (i < text.size() && text[i] != '`') {
            i += text[i] == '\\' ? 2 : 1;
        }
        return std::min(i + 1, text.size());
    }
    std::size_t i = at + 1;
    if (i < text.size() && (text[i] == '(' || text[i] == '{')) {
        char open = text[i];
        char close = open == '(' ? ')' : '}';
        int depth = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == '\'' || text[i] == '"') {
                std::size_t quote = text.find(text[i], i + 1);
                i = quote == NONE ? text.size() - 1 : quote;
            } else if (text[i] == open) {
                ++depth;
            } else if (text[i] == close && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_' ||
            (i == at + 1 && std::strchr("@*#?$!-", text[i]) != nullptr))) {
        ++i;
    }
    return i;
}

// One word from `*at`, with its quotes removed.
struct ShellWord {
    std::string text;
    bool quoted; // any part of it
    bool expanded;
};

ShellWord read_shell_word(const std::string& text, std::size_t* at) {
    ShellWord word{"", false, false};
    std::size_t i = *at;
    bool bracket = false; // an unquoted '[' that a ']' may close into a glob
    while (i < text.size() && !is_blank(text[i]) && text[i] != '\n' &&
           !is_shell_operator(text[i])) {
        char c = text[i];
        if (c == '\\') {
            word.quoted = true;
            if (i + 1 < text.size() && text[i + 1] != '\n') {
                word.text += text[i + 1];
            }
            i += 2;
        } else if (c == '\'') {
            word.quoted = true;
            std::size_t close = text.find('\'', i + 1);
            close = close == NONE ? text.size() : close;
            word.text += text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            word.quoted = true;
            for (++i; i < text.size() && text[i] != '"';) {
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::strchr("$`\"\\\n", text[i + 1])) {
                    word.text += text[i + 1];
                    i += 2;
                } else if (text[i] == '$' || text[i] == '`') {
                    word.expanded = true;
                    std::size_t end = expansion_end(text, i);
                    word.text += text.substr(i, end - i);
                    i = end;
                } else {
                    word.text += text[i++];
                }
            }
            ++i;
        } else if (c == '$' || c == '`') {
            word.expanded = true;
            std::size_t end = expansion_end(text, i);
            word.text += text.substr(i, end - i);
            i = end;
        } else {
            bracket = bracket || c == '[';
            word.expanded = word.expanded || c == '*' || c == '?' || (c == ']' && bracket) ||
                            (c == '~' && i == *at);
            word.text += c;
            ++i;
        }
    }
    *at = std::min(i, text.size());
    return word;
}

bool is_name_assignment(const std::string& raw) {
    std::size_t equals = raw.find('=');
    if (equals == NONE || equals == 0 || std::isdigit(static_cast<unsigned char>(raw[0])) != 0) {
        return false;
    }
    return std::all_of(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
}

// The simple commands of `text` in their order: separated by ; & && || | ( ) and line
// ends, the reserved words of if, while, until, for, case and { } taken off; which of them
// write into a pipe or a file, and which run in the background, a group's as a whole.
std::vector<ShellCommand> split_commands(const std::string& text) {
    std::vector<ShellCommand> commands;
    ShellCommand current{};
    struct Group {
        std::size_t first; // its first command
        bool is_case;
        std::size_t list; // the first command of the list it stands in
    };
    std::vector<Group> groups;
    std::size_t closed = NONE; // the first command of the group just closed
    std::size_t list = 0;      // the first command of the current && || list
    enum { COMMAND, HEADER, PATTERN } state = COMMAND; // HEADER: of for or case
    auto finish = [&] {
        if (!current.words.empty() || !current.assignments.empty()) {
            commands.push_back(current);
        }
        current = ShellCommand{};
        closed = NONE;
    };
    auto open_group = [&](bool is_case) {
        finish();
        groups.push_back(Group{commands.size(), is_case, list});
        list = commands.size();
    };
    auto close_group = [&] {
        finish();
        if (!groups.empty()) {
            closed = groups.back().first;
            list = groups.back().list;
            groups.pop_back();
        }
        state = COMMAND;
    };
    // The commands from `from` on and the current one: into a pipe or a file, or in the
    // background.
    auto mark = [&](bool ShellCommand::*flag, std::size_t from) {
        for (std::size_t k = from; k < commands.size(); ++k) {
            commands[k].*flag = true;
        }
        current.*flag = true;
    };
    auto output_elsewhere = [&] {
        mark(&ShellCommand::output_elsewhere, closed == NONE ? commands.size() : closed);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c)) {
            ++i;
        } else if (c == '#') {
            i = std::min(text.find('\n', i), text.size());
        } else if (state == PATTERN && c != '\n' && c != ';' && is_shell_operator(c)) {
            state = c == ')' ? COMMAND : PATTERN; // a case pattern, (a|b), ends at its ')'
            ++i;
        } else if (c == '\n' || c == ';' || c == '&' || c == '|') {
            bool twice = c != '\n' && i + 1 < text.size() && text[i + 1] == c;
            if (c == '|' && !twice) {
                output_elsewhere();
            } else if (c == '&' && !twice) {
                mark(&ShellCommand::background, list);
            }
            finish();
            bool in_case = !groups.empty() && groups.back().is_case;
            if (c == ';' && twice && in_case) {
                state = PATTERN;
            } else if (state == HEADER && !in_case) {
                state = COMMAND; // for NAME in WORDS ends here
            }
            if (c == '\n' || c == ';' || (c == '&' && !twice)) {
                list = commands.size(); // a new list; && || and | go on with this one
            }
            i += twice ? 2 : 1;
        } else if (c == '(') {
            open_group(false);
            ++i;
        } else if (c == ')') {
            close_group();
            ++i;
        } else {
            std::size_t start = i;
            ShellWord word = read_shell_word(text, &i);
            int fd = -1;
            if (i < text.size() && (text[i] == '<' || text[i] == '>') && !word.quoted &&
                !word.text.empty() && word.text.size() < 4 && all_digits(word.text)) {
                fd = std::atoi(word.text.c_str()); // 2>file: a redirection of descriptor 2
            } else if (i == start) {
                fd = c == '>' ? 1 : 0; // a redirection operator, not a word
            }
            if (fd >= 0) {
                std::size_t op = i;
                while (i < text.size() && i < op + 3 && std::strchr("<>&|", text[i]) != nullptr &&
                       !(i > op && text[i] == '<' && text[op] == '>')) {
                    ++i;
                }
                std::string oper = text.substr(op, i - op);
                while (i < text.size() && is_blank(text[i])) {
                    ++i;
                }
                ShellWord target = read_shell_word(text, &i);
                // Into a file, or closed (>&-); >&2 keeps the console.
                bool duplicated = oper == ">&" && !target.text.empty() && all_digits(target.text);
                if (fd == 1 && ((oper[0] == '>' && !duplicated) || oper == "<>")) {
                    output_elsewhere();
                }
                continue;
            }
            std::string raw = text.substr(start, i - start);
            if (state == PATTERN) {
                if (raw == "esac") {
                    close_group();
                }
                continue;
            }
            if (state == HEADER) {
                bool in_case = !groups.empty() && groups.back().is_case;
                state = raw == "in" && in_case ? PATTERN : HEADER;
                continue;
            }
            if (current.words.empty()) {
                if (raw == "!" || raw == "then" || raw == "else" || raw == "elif" || raw == "do") {
                    continue;
                }
                if (raw == "{" || raw == "if" || raw == "while" || raw == "until" || raw == "for" ||
                    raw == "case") {
                    open_group(raw == "case");
                    state = raw == "for" || raw == "case" ? HEADER : COMMAND;
                    continue;
                }
                if (raw == "}" || raw == "fi" || raw == "done" || raw == "esac") {
                    close_group();
                    continue;
                }
            }
            if (current.words.empty() && current.assignments.empty()) {
                current.begin = start;
            }
            if (current.words.empty() && is_name_assignment(raw)) {
                current.assignments.push_back(word.text);
            } else {
                current.words.push_back(word.text);
                current.expanded.push_back(word.expanded);
                current.word_ends.push_back(i);
            }
            current.end = i;
        }
    }
    finish();
    return commands;
}

// Whether `word` is one of the words of `list`, which single blanks separate.
bool listed(std::string_view list, std::string_view word) {
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = std::min(list.find(' ', at), list.size());
        if (list.substr(at, end - at) == word) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The options a program takes a value with: the letters of the short ones, the names of the
// long ones.
struct OptionSyntax {
    const char* short_values;
    const char* long_values;
};

// The words after a command's name as getopt_long reads them: each option as written up to
// an '=' ("--no-block"; "-f" and "-u" for "-fu"), and the operands. `stop_at_operand`: the
// options end at the first operand, as for a program that runs another (nice, env); else
// they may follow operands too.
struct Arguments {
    std::vector<std::string> options;
    std::vector<std::size_t> operands; // by their place among the words
};

Arguments read_arguments(const std::vector<std::string>& words, std::size_t from,
                         const OptionSyntax& syntax, bool stop_at_operand) {
    Arguments arguments;
    bool options_end = false;
    for (std::size_t k = from; k < words.size(); ++k) {
        const std::string& word = words[k];
        if (options_end || word.size() < 2 || word[0] != '-') {
            arguments.operands.push_back(k);
            if (stop_at_operand) {
                break;
            }
        } else if (word == "--") {
            options_end = true;
        } else if (word[1] == '-') {
            std::size_t equals = word.find('=');
            arguments.options.push_back(word.substr(0, equals));
            if (equals == NONE && listed(syntax.long_values, std::string_view(word).substr(2))) {
                ++k;
            }
        } else {
            for (std::size_t letter = 1; letter < word.size(); ++letter) {
                arguments.options.push_back(std::string("-") + word[letter]);
                if (std::strchr(syntax.short_values, word[letter]) != nullptr) {
                    k += letter + 1 == word.size() ? 1 : 0; // else the value follows the letter
                    break;
                }
            }
        }
    }
    return arguments;
}

// Whether any of the options in `names` was given.
bool has_option(const Arguments& arguments, std::string_view names) {
    return std::any_of(arguments.options.begin(), arguments.options.end(),
                       [names](const std::string& option) { return listed(names, option); });
}

// A program that runs the command after its own options: its name, whether the shell has
// it built in, its options, the words it takes before the command (timeout's duration), and
// whether NAME=value words may stand before the command (env, sudo).
struct Wrapper {
    std::string_view name;
    bool builtin;
    OptionSyntax syntax;
    int operands;
    bool assignments;
};

const Wrapper WRAPPERS[] = {
    {"exec", true, {"", ""}, 0, false},
    {"command", true, {"", ""}, 0, false},
    {"env", false, {"uCS", "unset chdir split-string"}, 0, true},
    {"nice", false, {"n", "adjustment"}, 0, false},
    {"nohup", false, {"", ""}, 0, false},
    {"sudo",
     false,
     {"CDghpRrtTUu",
      "close-from chdir group host prompt chroot role type command-timeout other-user user"},
     0,
     true},
    {"timeout", false, {"sk", "signal kill-after"}, 1, false},
};

// The reserved words and the builtins of POSIX sh, dash and busybox sh: no program file.
bool is_shell_builtin(const std::string& word) {
    return listed("! { } [[ ]] if then else elif fi for in while until do done case esac "
                  "function . : [ alias bg break cd chdir command continue echo eval exec exit "
                  "export false fc fg getopts hash help history jobs kill let local printf pwd "
                  "read readonly return set shift source test times trap true type ulimit umask "
                  "unalias unset wait",
                  word);
}

// A program's name without the directories before it: "systemctl" for "/bin/systemctl".
std::string_view program_name(const std::string& word) {
    std::size_t slash = word.rfind('/');
    return std::string_view(word).substr(slash == NONE ? 0 : slash + 1);
}

// What a simple command runs once the wrappers before it are taken off.
struct Run {
    std::vector<std::size_t> programs;    // the words that name a program file, wrappers too
    std::size_t command;                  // the word of the command run at the end; NONE: none
    std::vector<std::string> assignments; // for it, env's and sudo's too
};

Run resolve_run(const ShellCommand& simple) {
    Run run{{}, NONE, simple.assignments};
    const std::vector<std::string>& words = simple.words;
    std::size_t k = 0;
    while (k < words.size()) {
        const Wrapper* wrapper = nullptr;
        for (const Wrapper& candidate : WRAPPERS) {
            bool named = candidate.builtin ? words[k] == candidate.name
                                           : program_name(words[k]) == candidate.name;
            wrapper = !simple.expanded[k] && named ? &candidate : wrapper;
        }
        if (wrapper == nullptr) {
            run.command = k;
            if (!simple.expanded[k] && !is_shell_builtin(words[k])) {
                run.programs.push_back(k);
            }
            break;
        }
        if (!wrapper->builtin) {
            run.programs.push_back(k);
        }
        Arguments arguments = read_arguments(words, k + 1, wrapper->syntax, true);
        if ((wrapper->name == "command" && has_option(arguments, "-v -V")) ||
            arguments.operands.empty()) {
            break; // it only says what a name is, or runs nothing (exec >file, sudo -i)
        }
        k = arguments.operands[0] + static_cast<std::size_t>(wrapper->operands);
        while (wrapper->assignments && k < words.size() && is_name_assignment(words[k])) {
            run.assignments.push_back(words[k++]);
        }
    }
    return run;
}

// systemctl's options that take a value, as systemctl(1) of systemd 252 lists them.
const OptionSyntax SYSTEMCTL_SYNTAX = {
    "tpPsHMno", "type property state signal host machine lines output root image image-policy "
                "job-mode kill-whom kill-who kill-value what message timestamp preset-mode "
                "boot-loader-menu boot-loader-entry reboot-argument legend check-inhibitors "
                "drop-in when"};

// systemctl verbs that wait for the job they queue, unless --no-block: those that put a
// target in place of the boot's, and those that start units (enable, reenable and unmask
// with --now). A reboot, a power-off, a stop and a mask wait for nothing the menu holds.
constexpr const char SWITCHING_VERBS[] = "isolate default rescue emergency";
constexpr const char STARTING_VERBS[] = "start restart try-restart reload-or-restart "
                                        "try-reload-or-restart reload-or-try-restart "
                                        "force-reload condrestart";
constexpr const char STARTING_WITH_NOW_VERBS[] = "enable reenable unmask";

// A systemd tool that shows its output in a pager when that output is a terminal (their
// manuals and sources, systemd 252): its options, whether it pages when given no verb, the
// verbs that page (nullptr: any use), and the options that make it print without one.
struct PagingTool {
    std::string_view name;
    OptionSyntax syntax;
    bool bare;
    const char* verbs;
    const char* without_pager;
};

const PagingTool PAGING_TOOLS[] = {
    {"journalctl",
     {"MDSUcutpgoF",
      "machine directory file root image namespace since until cursor after-cursor cursor-file "
      "unit user-unit identifier priority facility grep output output-fields interval "
      "verify-key field vacuum-size vacuum-time vacuum-files"},
     true,
     nullptr,
     // Following, and the actions that print a line or two if anything.
     "-f --follow -F --field -N --fields --flush --rotate --sync --vacuum-size --vacuum-time "
     "--vacuum-files --verify --disk-usage --header --new-id128 --setup-keys --update-catalog "
     "--relinquish-var --smart-relinquish-var"},
    {"systemctl", SYSTEMCTL_SYNTAX, true,
     "list-units list-automounts list-sockets list-timers list-unit-files list-dependencies "
     "list-jobs list-machines status show cat help show-environment",
     ""},
    {"loginctl",
     {"psnoHM", "property kill-whom signal lines output host machine"},
     true,
     "list-sessions session-status show-session list-users user-status show-user list-seats "
     "seat-status show-seat",
     ""},
    {"machinectl",
     {"psnoHME",
      "property kill-whom signal uid lines output host machine setenv format max-addresses "
      "verify"},
     true,
     "list status show list-images image-status show-image",
     ""},
    {"networkctl", {"n", "lines json"}, true, "list status lldp label", ""},
    {"coredumpctl",
     {"FoDSUAn",
      "field output directory since until file debugger debugger-arguments root image json"},
     true,
     "list info",
     ""},
    {"busctl",
     {"HM", "address match size timeout expect-reply auto-start "
            "allow-interactive-authorization augment-creds watch-bind destination host "
            "machine json"},
     true,
     "list status tree introspect",
     ""},
    {"timedatectl", {"pHM", "property host machine"}, false, "list-timezones", ""},
    {"localectl",
     {"HM", "host machine"},
     false,
     "list-locales list-keymaps list-x11-keymap-models list-x11-keymap-layouts "
     "list-x11-keymap-variants list-x11-keymap-options",
     ""},
    {"systemd-analyze",
     {"HM", "root image man generators recursive-errors offline threshold security-policy json "
            "iterations base-time unit fuzz from-pattern to-pattern host machine"},
     false,
     "blame cat-config",
     ""},
};

// Whether the environment a tool gets turns its pager off: SYSTEMD_PAGER, else PAGER, empty
// or cat, as systemd reads them; or TERM=dumb.
bool pager_turned_off(const std::map<std::string, std::string>& environment) {
    auto value = [&](const char* name) -> const std::string* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : &found->second;
    };
    const std::string* term = value("TERM");
    if (term != nullptr && *term == "dumb") {
        return true;
    }
    const std::string* pager = value("SYSTEMD_PAGER");
    pager = pager != nullptr ? pager : value("PAGER");
    if (pager == nullptr) {
        return false;
    }
    std::size_t start = pager->find_first_not_of(" \t\n");
    std::string first =
        start == NONE ? "" : pager->substr(start, pager->find_first_of(" \t\n", start) - start);
    return first.empty() || first == "cat";
}

void set_variable(std::map<std::string, std::string>* variables, const std::string& assignment) {
    std::size_t equals = assignment.find('=');
    (*variables)[assignment.substr(0, equals)] = assignment.substr(equals + 1);
}

// The commands of an entry that hold the console at boot: a systemctl that waits for a job,
// which waits for the boot, which waits for the menu; a tool that waits in a pager.
void check_command(int index, int slot, const std::string& command, int line, Findings* findings) {
    std::map<std::string, std::string> variables; // the shell's own, and those exported
    std::map<std::string, std::string> exported;
    int count = 0; // each command's finding is a kind of its own
    std::string entry = "entry " + std::to_string(slot);
    for (const ShellCommand& simple : split_commands(command)) {
        if (simple.words.empty()) {
            for (const std::string& assignment : simple.assignments) {
                set_variable(&variables, assignment);
                if (exported.count(assignment.substr(0, assignment.find('='))) != 0) {
                    set_variable(&exported, assignment);
                }
            }
            continue;
        }
        Run run = resolve_run(simple);
        if (run.command == NONE || simple.expanded[run.command] || simple.background) {
            continue; // nothing known run, or the menu comes back without waiting for it
        }
        const std::vector<std::string>& words = simple.words;
        if (words[run.command] == "export") {
            for (std::size_t k = run.command + 1; k < words.size(); ++k) {
                auto known = variables.find(words[k]);
                if (is_name_assignment(words[k])) {
                    set_variable(&variables, words[k]);
                    set_variable(&exported, words[k]);
                } else if (known != variables.end()) {
                    exported[known->first] = known->second;
                }
            }
            continue;
        }
        std::map<std::string, std::string> environment = exported;
        for (const std::string& assignment : run.assignments) {
            set_variable(&environment, assignment);
        }
        std::string_view name = program_name(words[run.command]);
        std::string written = command.substr(simple.begin, simple.end - simple.begin);
        if (name == "systemctl") {
            Arguments arguments = read_arguments(words, run.command + 1, SYSTEMCTL_SYNTAX, false);
            std::string verb = arguments.operands.empty() ? "" : words[arguments.operands[0]];
            bool switching = listed(SWITCHING_VERBS, verb);
            bool starting =
                listed(STARTING_VERBS, verb) ||
                (listed(STARTING_WITH_NOW_VERBS, verb) && has_option(arguments, "--now"));
            if ((switching || starting) && !has_option(arguments, "--no-block")) {
                // Rescue and emergency mode stop the menu's unit rather than wait for it.
                std::string target = verb;
                if (verb == "isolate" && arguments.operands.size() > 1) {
                    target = words[arguments.operands[1]];
                    target = target.substr(0, target.rfind(".target"));
                }
                bool stops_menu = target == "rescue" || target == "emergency";
                std::size_t after = simple.word_ends[run.command] - simple.begin;
                std::string fixed =
                    written.substr(0, after) + " --no-block" + written.substr(after);
                std::string why =
                    stops_menu ? ", which waits for " + target +
                                     " mode, and that stops the menu first: the menu ends by the "
                                     "signal in the middle of the command, not by itself"
                    : switching ? ", which waits for the boot, and the boot waits for the menu: "
                                  "the console holds until Ctrl+C"
                                : ", which waits for the unit to start, and a unit ordered after "
                                  "the menu waits for the menu: the console holds until Ctrl+C";
                add(findings, line, false,
                    entry + " runs " + quoted_text(written) + why + "; write " + quoted_text(fixed),
                    Kind{FindingKind::COMMAND_WAITS, index, ++count});
                continue;
            }
        }
        for (const PagingTool& tool : PAGING_TOOLS) {
            if (name != tool.name || simple.output_elsewhere || pager_turned_off(environment)) {
                continue;
            }
            Arguments arguments = read_arguments(words, run.command + 1, tool.syntax, false);
            bool pages =
                arguments.operands.empty()
                    ? tool.bare
                    : tool.verbs == nullptr || listed(tool.verbs, words[arguments.operands[0]]);
            bool quiet =
                has_option(arguments, "--no-pager") || has_option(arguments, tool.without_pager);
            if (pages && !quiet) {
                add(findings, line, false,
                    entry + " runs " + quoted_text(written) +
                        ", which opens a pager on the console: with more than a screenful, the "
                        "menu comes back only after q; add --no-pager",
                    Kind{FindingKind::COMMAND_PAGES, index, ++count});
            }
        }
    }
}

void check_entry_line(const Reading& reading, int index, const Stretch& stretch,
                      Findings* findings) {
    int slot = reading.search[index].slot;
    std::string entry = "entry " + std::to_string(slot);
    std::string key = reading.search[index].key_text;
    std::size_t key_length = key.size();
    if (stretch.column != 1) {
        add(findings, stretch.line, true,
            piece_text(stretch) + key + ", so it sets " + entry + " as a line of its own",
            Kind{FindingKind::ENTRY_IN_PIECE, index});
    }
    if (slot == SHELL_SLOT) {
        add(findings, stretch.line, true,
            key + " is ignored: " + entry + " is always the shell (" + shell_text() + "); use " +
                entry_keys_text(),
            Kind{FindingKind::SHELL_ENTRY, index});
        return;
    }
    const MenuEntry& stored = findings->report->entries[slot];
    std::string value = stretch.text.substr(key_length);
    bool at_line_end = !stretch.text.empty() && stretch.text.back() == '\n';
    switch (reading.entry_outcome[slot]) {
    case ENTRY_NO_TITLE:
        if (reading.entry_has_nul[slot]) {
            add(findings, stretch.line, true,
                entry + " is left out: its line holds a NUL byte (at column " +
                    std::to_string(stretch.column + static_cast<int>(stretch.text.find('\0'))) +
                    "), and a command is never run in part",
                Kind{FindingKind::ENTRY_NUL, index});
        } else if (value.empty()) {
            add(findings, stretch.line, false, key + " is empty: " + entry + " is not shown",
                Kind{FindingKind::ENTRY_EMPTY, index});
        } else {
            add(findings, stretch.line, true,
                entry + " is left out: there is no title before the '!'",
                Kind{FindingKind::ENTRY_WITHOUT_TITLE, index});
        }
        return;
    case ENTRY_TITLE_TOO_LONG:
    case ENTRY_COMMAND_TOO_LONG: {
        // Said once the whole line is read: a line read in pieces is named by its length.
        int outcome = reading.entry_outcome[slot];
        add_at_line_end(
            findings, stretch.line, true,
            [entry, value, at_line_end, outcome](const Line& line) {
                if ((line.count > 1 || line.cut) && !at_line_end) {
                    return entry + " is left out: its line is " + length_text(line) +
                           ", and the menu reads at most " + std::to_string(PROFILE_LINE_MAX) +
                           " at a time";
                }
                if (outcome == ENTRY_TITLE_TOO_LONG) {
                    bool bang = value.find('!') != std::string::npos;
                    std::string title = value.substr(0, std::strcspn(value.c_str(), "!"));
                    std::size_t letters = static_cast<std::size_t>(std::count_if(
                        title.begin(), title.end(), [](char c) { return (c & 0xC0) != 0x80; }));
                    std::string size = std::to_string(title.size()) + " characters long";
                    if (letters != title.size()) {
                        size = std::to_string(title.size()) + " bytes long (" +
                               std::to_string(letters) +
                               " characters: one outside ASCII takes two bytes or more)";
                    }
                    return entry + " is left out: its title is " + size +
                           (bang ? ""
                                 : " with the line end, which belongs to it when there is no '!'") +
                           ", and at most " + std::to_string(sizeof(MenuEntry::title) - 1) + " fit";
                }
                std::size_t command = value.size() - std::strcspn(value.c_str(), "!") - 1;
                return entry + " is left out: its command is " + std::to_string(command) +
                       " characters long with its line end, and at most " +
                       std::to_string(sizeof(MenuEntry::command) - 1) + " fit";
            },
            Kind{FindingKind::ENTRY_TOO_LONG, index});
        return;
    }
    default:
        break;
    }
    std::string title = stored.title;
    std::string command = stored.command;
    bool has_bang = value.find('!') != std::string::npos;
    if (title == "\n") {
        add(findings, stretch.line, false,
            key + " has nothing after it: the menu shows '" + std::to_string(slot) +
                ")' with no title and an empty line below it, and choosing " +
                std::to_string(slot) + " only beeps",
            Kind{FindingKind::ENTRY_LINE_END_ONLY, index});
        return;
    }
    if (!has_bang) {
        add(findings, stretch.line, false,
            entry + " has no '!', so no command: choosing " + std::to_string(slot) + " only beeps" +
                (title.back() == '\n'
                     ? ", and the title keeps the line end, so an empty line follows it on the "
                       "menu"
                     : ""),
            Kind{FindingKind::ENTRY_WITHOUT_BANG, index});
    } else if (command == "\n") {
        add(findings, stretch.line, false,
            entry + " has nothing after the '!': choosing " + std::to_string(slot) +
                " runs an empty command line, which does nothing, and the menu is drawn again",
            Kind{FindingKind::ENTRY_EMPTY_COMMAND_LINE, index});
    } else if (command.empty()) {
        add(findings, stretch.line, false,
            entry + " has nothing after the '!': choosing " + std::to_string(slot) + " only beeps",
            Kind{FindingKind::ENTRY_WITHOUT_COMMAND, index});
    }
    if (!title.empty() && title.back() == '\n') {
        title.pop_back();
    }
    std::size_t bad = 0;
    if (!valid_utf8(title, &bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(title[bad]));
        add(findings, stretch.line, false,
            "the title of " + entry + " is not valid UTF-8 (byte " + byte + " at column " +
                std::to_string(stretch.column + static_cast<int>(key_length + bad)) +
                "): a UTF-8 terminal shows it as other characters or as replacement marks",
            Kind{FindingKind::TITLE_NOT_UTF8, index});
    }
    // Measured on the menu's own line, as the menu follows the cursor over it.
    int end = entry_line_width(slot, title.c_str());
    if (end > FALLBACK_SCREEN_COLUMNS) {
        add(findings, stretch.line, false,
            "the title of " + entry + " is too wide: beside its number it needs " +
                std::to_string(end) + " of " + std::to_string(FALLBACK_SCREEN_COLUMNS) +
                " columns, so its menu line wraps (" +
                std::to_string(FALLBACK_SCREEN_COLUMNS - entry_line_width(slot, "")) +
                " characters fit)",
            Kind{FindingKind::TITLE_TOO_WIDE, index});
    }
    if (!command.empty() && command != "\n") {
        check_command(index, slot, command, stretch.line, findings);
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
                     Findings* findings) {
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
        add(findings, stretch.line, true,
            piece_text(stretch) + name + " with nothing after it" + nul_text +
                "; the menu stops looking for " + name + " there and keeps " + built_in +
                hidden_text(reading, index),
            Kind{FindingKind::VALUE_MISSING_IN_PIECE, index});
        return;
    }
    if (stretch.column != 1) {
        add(findings, stretch.line, true,
            piece_text(stretch) + name + ", so it is read as a line of its own",
            Kind{FindingKind::KEY_IN_PIECE, index});
    }
    if (how == -1) {
        if (!starts_with(stretch.text, search.key_text)) {
            std::string hidden = hidden_text(reading, index);
            if (!hidden.empty()) {
                add(findings, stretch.line, true,
                    "this line breaks off at a NUL byte partway through " + name +
                        ", and the menu's search for " + name + " stops here" + hidden,
                    Kind{FindingKind::KEY_CUT_BY_NUL, index});
            }
            return;
        }
        add(findings, stretch.line, true,
            name + " has no value" + nul_text + ": the menu stops looking for " + name +
                " here and keeps " + built_in + hidden_text(reading, index),
            Kind{FindingKind::VALUE_MISSING, index});
        return;
    }
    std::string written = first_word(stretch.text.substr(key_length));
    if (how == 0) {
        add(findings, stretch.line, true,
            name + written + " is not a number: the menu passes this line over, and " +
                effect_of_missing(reading, index),
            Kind{FindingKind::NOT_A_NUMBER, index});
        return;
    }
    std::int32_t value = findings->report->settings[search.row];
    if (number) {
        std::uint16_t ticks = ticks_for_timeout(value);
        bool clamped = false;
        value_end(search, stretch, &clamped);
        std::string taken = clamped ? " (taken as " + std::to_string(value) + ")" : "";
        if (value < search.key->lowest || value > search.key->highest) {
            std::string waits = ticks == 0 ? "the menu does not wait at all"
                                           : "the menu waits " + seconds_text(ticks);
            add(findings, stretch.line, true,
                name + written + taken +
                    (value < 0 ? " is negative" : " is more than the countdown holds") +
                    ": it counts tenths of a second in " +
                    std::to_string(std::numeric_limits<decltype(countdown_ticks)>::digits) +
                    " bits, up to " + std::to_string(search.key->highest) +
                    " seconds, and wraps, so " + waits + " instead",
                Kind{FindingKind::TIMEOUT_WRAPS, index});
        } else if (value == 0) {
            add(findings, stretch.line, false,
                name + "0: the menu does not wait at all; the boot goes on as soon as it is "
                       "drawn",
                Kind{FindingKind::NO_COUNTDOWN, index});
        }
    } else {
        ProfileQuery query;
        visit(search, stretch, &query);
        if (switch_number(query.value, -1) < 0) {
            add(findings, stretch.line, true,
                name + written + " is neither " + switch_text(search.key->highest) + " nor " +
                    switch_text(search.key->lowest) + ": the menu keeps " + built_in,
                Kind{FindingKind::NOT_A_SWITCH, index});
        }
    }
    std::string rest = after_value(search, stretch);
    if (!rest.empty()) {
        std::string taken =
            number ? std::string(search.key->what) + " is " + std::to_string(value) + " seconds"
                   : "the switch reads " + written;
        std::string shown = number ? std::to_string(value) : written;
        add(findings, stretch.line, false,
            "the text after " + name + shown + " (" + quoted_text(first_word(rest)) +
                ") is ignored: " + taken +
                (*profile_skip_space(rest.c_str()) == ';'
                     ? "; a ';' starts a comment only at the start of a line"
                     : ""),
            Kind{FindingKind::TEXT_AFTER_VALUE, index});
    }
    if (!nul_text.empty()) {
        add(findings, stretch.line, false,
            "a NUL byte at column " + std::to_string(stretch.column + static_cast<int>(nul)) +
                ": the menu reads this line only up to it",
            Kind{FindingKind::NUL_IN_KEY_LINE, index});
    }
}
// Bytes the menu reads otherwise than an editor shows them, once per line each: held back
// and said after everything else on the line.
void check_bytes(const Reading& reading, const Stretch& stretch, Line* line) {
    for (std::size_t at = 0; at < stretch.text.size(); ++at) {
        char c = stretch.text[at];
        if ((c != '\r' || line->carriage_return) && (c != 26 || line->ctrl_z)) {
            continue;
        }
        std::string column = std::to_string(stretch.column + static_cast<int>(at));
        if (c == '\r') {
            line->carriage_return = true;
            std::size_t next = at + 1;
            while (next < stretch.text.size() && is_blank(stretch.text[next])) {
                ++next;
            }
            std::string key = exact_key_at(reading, stretch.text, next);
            if (!key.empty()) {
                line->bytes.push_back(
                    Held{stretch.line, true,
                         "a carriage return at column " + column +
                             " is not followed by a line feed, so the menu does not end the line "
                             "there: the " +
                             key + " after it is not read as a key",
                         FindingKind::CR_HIDES_KEY});
            } else {
                line->bytes.push_back(
                    Held{stretch.line, false,
                         "a carriage return at column " + column +
                             " is not followed by a line feed: the menu reads it as an ordinary "
                             "character, not as a line end",
                         FindingKind::LONE_CR});
            }
        } else {
            line->ctrl_z = true;
            line->bytes.push_back(Held{stretch.line, false,
                                       "a Ctrl-Z at column " + column +
                                           " is read as an ordinary character: only a Ctrl-Z that "
                                           "is the file's very last byte ends the text",
                                       FindingKind::CTRL_Z});
        }
    }
}

// One stretch of the line being judged, as each lookup meets it.
void check_stretch(const Reading& reading, const Stretch& stretch, Findings* findings) {
    if (stretch.text[0] != ';') {
        bool keyed = false;
        bool explained = false;
        for (int index = 0; index < INI_LOOKUP_COUNT && !keyed; ++index) {
            const Search& search = reading.search[index];
            // What the lookup makes of this stretch, as the first reading found it: only
            // the stretch that ends a search gives other than 0.
            int how = search.end == stretch.index ? search.how : 0;
            if (starts_with(stretch.text, search.key_text)) {
                keyed = true;
                if (search.end != NOT_FOUND && search.end < stretch.index) {
                    check_unread_key_line(reading, index, stretch, findings);
                } else if (is_entry(search)) {
                    check_entry_line(reading, index, stretch, findings);
                } else {
                    check_scan_line(reading, index, stretch, how, findings);
                }
            } else if (how == -1 && search.end == stretch.index) {
                // Broken off partway through a key: the search stops all the same.
                const CheckReport& report = *findings->report;
                int before = report.error_count + report.warning_count;
                check_scan_line(reading, index, stretch, how, findings);
                explained = explained || report.error_count + report.warning_count > before;
            }
        }
        if (!keyed && !explained && stretch.column == 1) {
            // Judged as the menu sees it: up to a NUL byte, if there is one.
            std::size_t nul = stretch.text.find('\0');
            Stretch seen = stretch;
            seen.text = stretch.text.substr(0, nul);
            if (!seen.text.empty()) {
                check_other_line(reading, seen, findings);
            }
            if (nul != std::string::npos) {
                add(findings, stretch.line, false,
                    "a NUL byte at column " + std::to_string(static_cast<int>(nul) + 1) +
                        ": the menu reads this line only up to it",
                    Kind{FindingKind::NUL_IN_LINE});
            }
        }
    }
    check_bytes(reading, stretch, &findings->line);
}

void begin_line(Findings* findings) {
    Line& line = findings->line;
    line.count = 0;
    line.length = 0;
    line.cut = false;
    line.errors_before = findings->report->error_count;
    line.carriage_return = false;
    line.ctrl_z = false;
    line.bytes.clear();
}

// The findings that wait for the end of the line: their text, then those held back.
void end_line(Findings* findings) {
    Line& line = findings->line;
    for (auto& [at, message] : findings->at_line_end) {
        findings->report->diagnostics[at].message = message(line);
    }
    findings->at_line_end.clear();
    for (const Held& held : line.bytes) {
        add(findings, held.line, held.error, held.message, Kind{held.kind});
    }
}

// A line read in pieces, once it has ended, unless an error on it says more.
void check_line_length(Findings* findings, int number) {
    const Line& line = findings->line;
    if (line.count > 1 && findings->report->error_count == line.errors_before) {
        add(findings, number, false,
            "this line is " + length_text(line) + (line.cut ? "" : " with its line end") +
                ": the menu reads lines in pieces of " + std::to_string(PROFILE_LINE_MAX) +
                " and takes each piece as a line of its own",
            Kind{FindingKind::LONG_LINE});
    }
}

// Where a search ends, and what it gives there.
void end_search(Reading* reading, Search* search, const Stretch& stretch, int how,
                CheckReport* report) {
    search->end = stretch.index;
    search->end_place = Place{stretch.line, stretch.column};
    search->how = how;
    if (how != 1) {
        return;
    }
    if (!is_entry(*search)) {
        report->settings[search->row] =
            search->key->mode == PROFILE_SWITCH
                ? switch_number(search->found.value, search->key->built_in)
                : search->found.number;
        return;
    }
    int slot = search->slot;
    reading->entry_has_nul[slot] = stretch.text.find('\0') != std::string::npos;
    reading->entry_outcome[slot] = store_menu_entry(&report->entries[slot], search->found.value);
}

// Moves `stretch` past its text: the next one starts a line after a line feed.
void step(Stretch* stretch, int length) {
    if (stretch->text[static_cast<std::size_t>(length) - 1] == '\n') {
        ++stretch->line;
        stretch->column = 1;
    } else {
        stretch->column += length;
    }
    ++stretch->index;
}

// The first reading: where each of the menu's lookups ends and what it gives, the key line
// each stopped search hides, and where the check stops reading.
void find_ends(std::FILE* file, Reading* reading, CheckReport* report) {
    char buffer[PROFILE_TEXT_SIZE];
    Stretch stretch{"", 1, 1, 0};
    std::int64_t read = 0;
    std::int64_t settled_at = NOT_FOUND; // characters read when the last search ended
    int searching = INI_LOOKUP_COUNT;
    for (;;) {
        int length = read_profile_line(file, buffer);
        if (length == 0) {
            break;
        }
        // The menu never reads past the last end; a little further is read for the findings.
        if (read >= reading->limits.most || (settled_at != NOT_FOUND && stretch.column == 1 &&
                                             read - settled_at >= reading->limits.after_settled)) {
            reading->stop = stretch.index;
            reading->stop_place = Place{stretch.line, stretch.column};
            break;
        }
        read += length;
        stretch.text.assign(buffer, static_cast<std::size_t>(length));
        for (Search& search : reading->search) {
            if (search.end == NOT_FOUND) {
                int how = visit(search, stretch, &search.found);
                if (how != 0) {
                    end_search(reading, &search, stretch, how, report);
                    if (--searching == 0) {
                        settled_at = read;
                        reading->settled_place = Place{stretch.line, stretch.column};
                    }
                }
            } else if (search.how == -1 && search.hidden == NOT_FOUND && stretch.column == 1 &&
                       starts_with(stretch.text, search.key_text)) {
                search.hidden = stretch.index;
                search.hidden_place = Place{stretch.line, stretch.column};
            }
        }
        step(&stretch, length);
    }
    reading->all_ended = searching == 0;
}

// The second reading: every stretch up to where the first one stopped, judged with what
// the first one learnt.
void check_lines(std::FILE* file, const Reading& reading, Findings* findings) {
    char buffer[PROFILE_TEXT_SIZE];
    Stretch stretch{"", 1, 1, 0};
    while (reading.stop == NOT_FOUND || stretch.index < reading.stop) {
        int length = read_profile_line(file, buffer);
        if (length == 0) {
            break;
        }
        stretch.text.assign(buffer, static_cast<std::size_t>(length));
        if (stretch.index == 0 &&
            (starts_with(stretch.text, "\xFF\xFE") || starts_with(stretch.text, "\xFE\xFF"))) {
            // Every other character a NUL byte: one finding says it all.
            add(findings, 1, true,
                "the file begins with a UTF-16 byte order mark: the menu reads single bytes, and "
                "keys written in UTF-16 are never found; save it as UTF-8 or plain ASCII",
                Kind{FindingKind::UTF16});
            return;
        }
        if (stretch.column == 1) {
            begin_line(findings);
        }
        findings->line.count += 1;
        findings->line.length += length;
        check_stretch(reading, stretch, findings);
        bool line_end = buffer[length - 1] == '\n';
        if (line_end) {
            end_line(findings);
            check_line_length(findings, stretch.line);
        }
        step(&stretch, length);
    }
    if (stretch.column != 1) {
        findings->line.cut = reading.stop != NOT_FOUND;
        end_line(findings);
        check_line_length(findings, stretch.line);
    }
    if (reading.stop != NOT_FOUND && reading.all_ended) {
        add(findings, reading.stop_place.line, false,
            "the rest of the file is not checked: the menu never reads past " +
                where(reading.settled_place) + ", where its last lookup ends, and the check " +
                "reads at most " + mib_text(reading.limits.after_settled) + " beyond that and " +
                mib_text(reading.limits.most) + " in all",
            Kind{FindingKind::REST_NOT_CHECKED});
    }
}

// The keys whose lookups go on past where the check stops: "Menu1=, Menu6= and Pause=".
std::string still_looked_for(const Reading& reading) {
    std::vector<std::string> keys;
    for (const Search& search : reading.search) {
        if (search.end == NOT_FOUND) {
            keys.push_back(search.key_text);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += (i == 0 ? "" : i + 1 < keys.size() ? ", " : " and ") + keys[i];
    }
    return text;
}

} // namespace

std::string escaped_text(const std::string& text) {
    std::string out;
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
    return out;
}

std::string quoted_text(const std::string& text) {
    return "'" + escaped_text(text) + "'";
}

std::vector<std::string> command_programs(const std::string& command) {
    std::vector<std::string> programs;
    for (const ShellCommand& simple : split_commands(command)) {
        for (std::size_t k : resolve_run(simple).programs) {
            const std::string& word = simple.words[k];
            // Said one a line: a name that cannot be is left out.
            if (!word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 32 || c == 127;
                })) {
                programs.push_back(word);
            }
        }
    }
    return programs;
}

std::vector<std::string> report_programs(const CheckReport& report) {
    std::vector<std::string> programs;
    for (int slot = SHELL_SLOT + 1; slot < MENU_SLOTS; ++slot) {
        const MenuEntry& entry = report.entries[slot];
        if (entry.title[0] == '\0' || entry.command[0] == '\0') {
            continue; // not shown, or only beeps
        }
        for (std::string& program : command_programs(entry.command)) {
            if (std::find(programs.begin(), programs.end(), program) == programs.end()) {
                programs.push_back(std::move(program));
            }
        }
    }
    return programs;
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

namespace {

// A report of no lines read: the built-in values.
void start_report(CheckReport* report) {
    report->diagnostics.clear();
    std::memset(report->entries, 0, sizeof report->entries);
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        report->settings[row] = INI_KEYS[row].built_in;
    }
    report->error_count = 0;
    report->warning_count = 0;
    report->complete = true;
    report->settled = true;
    report->stop_line = 0;
    report->still_looked_for.clear();
    report->read_error = 0;
}

} // namespace

void check_ini_file(std::FILE* first, std::FILE* second, const CheckLimits& limits,
                    CheckReport* report) {
    start_report(report);
    Reading reading;
    start_reading(&reading, limits);
    find_ends(first, &reading, report);
    if (std::ferror(first) != 0) {
        report->read_error = errno != 0 ? errno : EIO;
    } else {
        std::rewind(second);
        Findings findings{report, {}, {}, {}};
        begin_line(&findings);
        check_lines(second, reading, &findings);
        if (std::ferror(second) != 0) {
            report->read_error = errno != 0 ? errno : EIO;
        }
        sum_up(report);
    }
    report->complete = reading.stop == NOT_FOUND;
    report->settled = report->complete || reading.all_ended;
    report->stop_line = reading.stop_place.line;
    report->still_looked_for = report->settled ? "" : still_looked_for(reading);
}

void check_ini(const std::string& bytes, const CheckLimits& limits, CheckReport* report) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (file == nullptr) {
        start_report(report);
        report->read_error = errno != 0 ? errno : ENOMEM;
        return;
    }
    check_ini_file(file, file, limits, report);
    std::fclose(file);
}

void check_ini(const std::string& bytes, CheckReport* report) {
    check_ini(bytes, CHECK_LIMITS, report);
}

std::int32_t report_setting(const CheckReport& report, const std::int32_t* setting) {
    int row = ini_key_row(setting);
    return row >= 0 ? report.settings[row] : 0;
}

std::string compare_with_menu(std::FILE* file, const CheckReport& report) {
    reset_menu_settings();
    read_menu_settings(file);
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

std::string compare_with_menu(const std::string& bytes, const CheckReport& report) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (file == nullptr) {
        return "the text cannot be read from memory";
    }
    std::string difference = compare_with_menu(file, report);
    std::fclose(file);
    return difference;
}
