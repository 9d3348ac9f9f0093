// Where text leaves the cursor on a terminal, worked out from the text itself.
//
// The terminal room: uses only the mechanisms room.
#pragma once

#include <cstdint>

// A cursor position as worked out from the text written, for a terminal that does not
// answer the position request. `wrap_pending`: a character went into the last column, and
// the next one starts a new row.
struct ScreenPosition {
    std::uint16_t row;
    std::uint16_t column;
    bool wrap_pending;
};
// Moves `position` over `text` as a terminal of `rows` by `columns` cells shows it: a line
// feed goes to column 0 of the next row, a tab to the next multiple of 8, a line longer
// than the row wraps, the bottom row scrolls. UTF-8 continuation bytes and other control
// characters take no cell.
void advance_position(ScreenPosition* position, const char* text, std::uint16_t rows,
                      std::uint16_t columns);
