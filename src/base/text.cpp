// Escaping text for a terminal.
#include "base/text.h"

#include <cstdio>
#include <cstring>

void escape_name(const char* name, char* out, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t used = 0;
    for (const char* at = name; *at != '\0'; ++at) {
        unsigned char c = static_cast<unsigned char>(*at);
        char piece[5] = {static_cast<char>(c), '\0'};
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(piece, sizeof piece, "\\x%02x", c);
        } else if (c == '\\') {
            piece[1] = '\\';
            piece[2] = '\0';
        }
        std::size_t length = std::strlen(piece);
        if (used + length >= size) {
            break; // cut between pieces, never inside an escape
        }
        std::memcpy(out + used, piece, length);
        used += length;
    }
    out[used] = '\0';
}
