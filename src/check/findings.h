// The checker's findings: their kinds, their counts, the first few of each kind shown and
// the rest summed up, and those that wait for the end of their line.
#pragma once

#include "check/check.h"
#include "check/reading.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checker {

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

// Counts a finding, and keeps it, or adds it to the sum of its kind once a few are kept.
// True when it is kept, at `*at` in the report (unless `at` is nullptr); false when it went
// into the sum.
bool add(Findings* findings, int line, bool error, std::string_view message, Kind kind,
         std::size_t* at = nullptr);

// A finding whose text waits for the end of the line.
void add_at_line_end(Findings* findings, int line, bool error,
                     std::function<std::string(const Line&)> message, Kind kind);

// The sums a place was kept for: dropped where unused, else given their text.
void sum_up(CheckReport* report);

// A line about to be judged, from its first stretch.
void begin_line(Findings* findings);

// The findings that wait for the end of the line: their text, then those held back.
void end_line(Findings* findings);

} // namespace checker
