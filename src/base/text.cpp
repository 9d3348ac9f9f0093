// The one escaper, and the UTF-8 reading it and the checker share.
#include "base/text.h"

#include <cstdio>
#include <cstring>

namespace {

// Characters that change how a reader sees the line around them: the bidirectional
// controls, which turn what follows (U+202E shows "exe.txt" for "txt.exe"), and the line and
// paragraph separators, which start a line of its own where none is.
bool reorders_or_breaks(std::uint32_t code) {
    return code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

std::size_t utf8_character(const unsigned char* text, std::size_t available, std::uint32_t* code) {
    if (available == 0) {
        return 0;
    }
    unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (length > available || text[1] < low || text[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf) {
            return 0;
        }
    }
    std::uint32_t value = lead & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        value = value << 6 | (text[i] & 0x3fu);
    }
    if (code != nullptr) {
        *code = value;
    }
    return length;
}

bool escape_text(const char* text, std::size_t length, const EscapeRules& rules, char* out,
                 std::size_t size) {
    if (size == 0) {
        return length == 0;
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = at + length;
    std::size_t used = 0;
    bool whole = true;
    while (at < end) {
        unsigned char c = *at;
        char piece[5] = {static_cast<char>(c), '\0'};
        std::size_t taken = 1;
        std::uint32_t code = 0;
        if ((c == '\\' && rules.backslash) || (c == '"' && rules.quote)) {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
            piece[2] = '\0';
        } else if (c == '\t' && rules.keep_tabs) {
            // as it is
        } else if (rules.named_controls && (c == '\n' || c == '\t' || c == '\r')) {
            piece[0] = '\\';
            piece[1] = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
            piece[2] = '\0';
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(piece, sizeof piece, rules.upper_hex ? "\\x%02X" : "\\x%02x", c);
        } else if (c >= 0x80 && rules.non_characters) {
            taken = utf8_character(at, static_cast<std::size_t>(end - at), &code);
            if (taken == 0 || code < 0xa0 || reorders_or_breaks(code)) {
                taken = 1;
                std::snprintf(piece, sizeof piece, rules.upper_hex ? "\\x%02X" : "\\x%02x", c);
            }
        }
        const char* written = taken > 1 ? reinterpret_cast<const char*>(at) : piece;
        std::size_t written_length = taken > 1 ? taken : std::strlen(piece);
        if (used + written_length >= size) {
            whole = false;
            break; // cut between pieces, never inside an escape
        }
        std::memcpy(out + used, written, written_length);
        used += written_length;
        at += taken;
    }
    out[used] = '\0';
    return whole;
}

void escape_name(const char* name, char* out, std::size_t size) {
    escape_text(name, std::strlen(name), NAME_ESCAPES, out, size);
}
