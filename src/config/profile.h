// Key lookup in the INI file ("profile").
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int PROFILE_TEXT = 1;   // key "Name=%s": value := the word after the key
constexpr int PROFILE_NUMBER = 2; // key "Name=%d": number := the integer after the key
constexpr int PROFILE_SWITCH = 3; // key "Name=%s": number := 1 for ON, 0 for OFF
constexpr int PROFILE_LINE = 4;   // key "Name=": value := the rest of the line

constexpr int PROFILE_TEXT_SIZE = 256;
// A line is taken in stretches of at most this many characters, line feed included.
constexpr int PROFILE_LINE_MAX = 255;

struct ProfileQuery {
    std::FILE* file;
    char key[PROFILE_TEXT_SIZE];
    char value[PROFILE_TEXT_SIZE];
    std::int32_t number;
    std::int32_t mode;
    char default_text[PROFILE_TEXT_SIZE];
    std::int32_t default_number;
};

// Searches `query->file` from its first line for the first line that yields a value for
// `query->key`. Returns 1 when found, -1 when not (the defaults are stored), 0 when there
// is no open file (nothing is read or changed).
std::int32_t profile_lookup(ProfileQuery* query);

// A switch word as a lookup in PROFILE_SWITCH mode takes it, upper-cased in place: 1 for
// ON, 0 for OFF, `otherwise` for any other word.
std::int32_t switch_number(char word[PROFILE_TEXT_SIZE], std::int32_t otherwise);

// Reads the next stretch of the file as text: CR LF as LF, a Ctrl-Z that is the file's
// last byte dropped, at most PROFILE_LINE_MAX characters up to and including a line feed.
// `line` gets the stretch zero-terminated. Returns its length; 0 at the end or on error.
int read_profile_line(std::FILE* file, char line[PROFILE_TEXT_SIZE]);

// Scans `line` with a pattern of literal text and one "%d" or "%s" conversion. Returns
// 1 when a value was stored, 0 when the line does not match, -1 when the line ends
// before a value has begun.
int scan_number(const char* line, const char* pattern, std::int32_t* number);
int scan_word(const char* line, const char* pattern, char value[PROFILE_TEXT_SIZE]);
