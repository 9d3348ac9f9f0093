// Key lookup in the INI file ("profile").
//
// The configuration room: uses the root, terminal and mechanisms rooms below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int PROFILE_TEXT = 1;   // key "Name=%s": value := the word after the key
constexpr int PROFILE_NUMBER = 2; // key "Name=%d": number := the integer after the key
constexpr int PROFILE_SWITCH = 3; // key "Name=%s": number := 1 for ON, 0 for OFF
constexpr int PROFILE_LINE = 4;   // key "Name=": value := the rest of the line

constexpr int PROFILE_TEXT_SIZE = 256;
// A line is taken in stretches of at most this many characters, line feed included.
constexpr int PROFILE_LINE_MAX = PROFILE_TEXT_SIZE - 1;

struct ProfileQuery {
    std::FILE* file;
    char key[PROFILE_TEXT_SIZE];
    char value[PROFILE_TEXT_SIZE];
    std::int32_t number;
    std::int32_t mode;
    char default_text[PROFILE_TEXT_SIZE];
    std::int32_t default_number;
};

// What a lookup gives back, as a signed 32-bit result with these values.
enum ProfileResult : std::int32_t {
    PROFILE_NO_FILE = 0,    // no open file: nothing is read or changed
    PROFILE_FOUND = 1,      // a line gave the value
    PROFILE_DEFAULTED = -1, // no line did: the defaults are stored
};
// Searches `query->file` from its first line for the first line that yields a value for
// `query->key`. Returns PROFILE_FOUND, PROFILE_DEFAULTED or PROFILE_NO_FILE.
std::int32_t profile_lookup(ProfileQuery* query);

// The lookups of `count` queries on one file (`queries[0].file`, which all of them name) in
// one pass from its first line: each stretch goes to every query not yet answered, in their
// order, and the reading stops once all are. Each query ends as profile_lookup leaves it,
// and `results[i]` gets what profile_lookup returns for `queries[i]`.
void profile_lookup_all(ProfileQuery* queries, int count, std::int32_t* results);

// The file read as text, stretch by stretch, through a block of memory: CR LF as LF, a
// Ctrl-Z that is the file's last byte dropped, at most PROFILE_LINE_MAX characters up to and
// including a line feed; at the cost of a read per block and a memchr per stretch rather
// than a call per byte.
struct ProfileReader {
    std::FILE* file;
    char* block;
    std::size_t size;
    std::size_t start; // the bytes read and not yet taken: block[start] to block[end - 1]
    std::size_t end;
    bool at_end; // the file has no more bytes than those
};
// The block the lookups read through.
constexpr std::size_t PROFILE_BLOCK_SIZE = 64 * 1024;
// The least block a reader works with: a stretch whose line ends in CR LF, so that what the
// CR and a Ctrl-Z are is always known from the bytes at hand.
constexpr std::size_t PROFILE_BLOCK_LEAST = PROFILE_LINE_MAX + 1;
// Starts reading `file` from its first byte through `block` of `size` bytes, at least
// PROFILE_BLOCK_LEAST.
void profile_reader_start(ProfileReader* reader, std::FILE* file, char* block, std::size_t size);
// The next stretch, zero-terminated into `line`: its length, 0 at the end or on error.
int profile_reader_line(ProfileReader* reader, char line[PROFILE_TEXT_SIZE]);
// profile_lookup_all through a reader already started on the queries' file.
void profile_lookup_through(ProfileReader* reader, ProfileQuery* queries, int count,
                            std::int32_t* results);

// What a line gives a key's pattern, and so the search from the top of the file for it.
enum class LineMatch {
    NO_MATCH,          // the line is passed over: the search goes on
    VALUE,             // the line yields the value, which is stored
    ENDS_BEFORE_VALUE, // the line ends before a value has begun: the search ends there
};

// One line's part in a lookup of `key` (the query's key, or a copy of it) in the query's
// mode, as the search from the top of the file meets it; a VALUE is stored in the query as
// its mode says. `line_length` counts NUL bytes too. The checker walks the file through
// this, line by line, as the lookup does.
LineMatch profile_match_line(ProfileQuery* query, const char* key, const char* line,
                             int line_length);

// A switch word as a lookup in PROFILE_SWITCH mode takes it, upper-cased in place: 1 for
// ON, 0 for OFF, `otherwise` for any other word.
std::int32_t switch_number(char word[PROFILE_TEXT_SIZE], std::int32_t otherwise);

// Scans `line` with a pattern of literal text and one "%d" or "%s" conversion, which
// stores the value when the line matches.
LineMatch scan_number(const char* line, const char* pattern, std::int32_t* number);
LineMatch scan_word(const char* line, const char* pattern, char value[PROFILE_TEXT_SIZE]);

// White space as the scan takes it, and the first character after a run of it.
bool profile_is_space(char c);
const char* profile_skip_space(const char* p);
// The readers behind "%d" and "%s", from `p` on, which is not white space. A number is an
// optional sign and decimal digits, clamped to the signed 32-bit range (`clamped`, when
// not nullptr, says whether the digits were beyond it); nullptr when no digit begins
// there. A word is the characters up to the next white space, at most
// PROFILE_TEXT_SIZE - 1 of them. Both return where the value ends.
const char* read_number(const char* p, std::int32_t* number, bool* clamped);
const char* read_word(const char* p, char value[PROFILE_TEXT_SIZE]);
