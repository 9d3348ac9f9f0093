// Text as it may be written where a reader must see it as it is: on a terminal, in a log,
// in the checker's findings. One escaper for all of them, each with its rules.
//
// The mechanisms room: includes nothing of the project's own.
#pragma once

#include "base/files.h"

#include <cstddef>
#include <cstdint>

// The length of the UTF-8 character that `text` begins with, within `available` bytes,
// and its code point in `code` (when given): 2 to 4, or 0 when the bytes are no character
// (ASCII included: a byte below 0x80 is a character of its own and needs no routine),
// an overlong form, a surrogate or beyond U+10FFFF.
std::size_t utf8_character(const unsigned char* text, std::size_t available,
                           std::uint32_t* code = nullptr);

// What escape_text writes as an escape. Control characters (below 0x20) and DEL are
// always escaped, as \xhh unless said otherwise.
struct EscapeRules {
    bool named_controls; // a line feed, a tab and a CR as \n, \t and \r
    bool keep_tabs;      // a tab stays as it is
    bool upper_hex;      // \x1B rather than \x1b
    bool backslash;      // a backslash as \\, so that the escapes can be told from the text
    bool quote;          // a double quote as \"
    bool non_characters; // every byte of 0x80 and above that is not part of a UTF-8
                         // character as \xhh, and so the C1 controls (U+0080 to U+009F,
                         // which terminals take for commands too) and the characters that
                         // reorder or break a line as a reader sees it (the bidirectional
                         // controls, U+2028, U+2029)
};

// A name for a terminal or the program's messages: controls, DEL and the backslash.
inline constexpr EscapeRules NAME_ESCAPES = {false, false, false, true, false, false};
// A text for the system log: all that, and whatever a log reader's terminal would act on;
// with quotes, for a text that stands between them.
inline constexpr EscapeRules LOG_ESCAPES = {false, false, false, true, false, true};
inline constexpr EscapeRules LOG_QUOTED_ESCAPES = {false, false, false, true, true, true};

// `text` of `length` bytes (NUL bytes too) escaped by `rules` into `out` of `size` bytes,
// always terminated, cut between escapes, never inside one. Returns whether all of it fit.
bool escape_text(const char* text, std::size_t length, const EscapeRules& rules, char* out,
                 std::size_t size);

// escape_name's output holds any path: every byte may take four.
constexpr std::size_t ESCAPED_NAME_SIZE = 4 * FULL_PATH_SIZE;
// `name` escaped by NAME_ESCAPES, cut to fit `size`.
void escape_name(const char* name, char* out, std::size_t size);
