// The cursor followed over text as a terminal moves it.
#include "terminal/position.h"

namespace {

// A line feed, or a wrap: column 0 of the next row; on the bottom row the screen scrolls.
void next_row(ScreenPosition* position, std::uint16_t last_row) {
    if (position->row < last_row) {
        ++position->row;
    }
    position->column = 0;
    position->wrap_pending = false;
}

} // namespace

void advance_position(ScreenPosition* position, const char* text, std::uint16_t rows,
                      std::uint16_t columns) {
    std::uint16_t last_row = rows > 0 ? static_cast<std::uint16_t>(rows - 1) : 0;
    std::uint16_t last_column = columns > 0 ? static_cast<std::uint16_t>(columns - 1) : 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            next_row(position, last_row);
        } else if (c == '\r') {
            position->column = 0;
            position->wrap_pending = false;
        } else if (c == '\t') {
            int stop = (position->column / 8 + 1) * 8;
            position->column = static_cast<std::uint16_t>(stop < last_column ? stop : last_column);
            position->wrap_pending = false;
        } else if (c == '\b') {
            if (position->column > 0 && !position->wrap_pending) {
                --position->column;
            }
            position->wrap_pending = false;
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xc0)) {
            // No cell: a control character, or the rest of a UTF-8 character.
        } else {
            if (position->wrap_pending) {
                next_row(position, last_row);
            }
            if (position->column < last_column) {
                ++position->column;
            } else {
                position->wrap_pending = true;
            }
        }
    }
}
