// Screen output: cursor moves, cell writes and the clear, straight to the terminal.
#include "console/console.h"
#include "console/console_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

struct winsize screen_size() {
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    if (ioctl(OUTPUT_FD, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        size.ws_row = 25;
        size.ws_col = 80;
    }
    return size;
}

} // namespace

int VioSetCurPos(std::uint16_t row, std::uint16_t column, int /*handle*/) {
    if (!output_is_terminal) {
        return 1;
    }
    char sequence[32];
    int length = std::snprintf(sequence, sizeof sequence, "\033[%u;%uH", row + 1u, column + 1u);
    return write_all(sequence, static_cast<std::size_t>(length)) ? 0 : 1;
}

int VioWrtCharStr(const char* text, std::uint16_t length, std::uint16_t row, std::uint16_t column,
                  int /*handle*/) {
    if (!output_is_terminal) {
        return 1;
    }
    struct winsize size = screen_size();
    if (row >= size.ws_row || column >= size.ws_col) {
        return 1;
    }
    std::size_t room = static_cast<std::size_t>(size.ws_col - column);
    std::size_t count = length < room ? length : room;
    char prefix[40];
    int prefix_length =
        std::snprintf(prefix, sizeof prefix, "\0337\033[%u;%uH", row + 1u, column + 1u);
    struct iovec parts[3] = {
        {prefix, static_cast<std::size_t>(prefix_length)},
        {const_cast<char*>(text), count},
        {const_cast<char*>("\0338"), 2},
    };
    // Save the cursor, address the cell, write, restore, in one write so nothing interleaves;
    // never waiting, so that held output cannot stop the countdown.
    return output_parts(parts, 3, 0) ? 0 : 1;
}

void clear_screen() {
    if (output_is_terminal) {
        write_all("\033[H\033[2J", 7);
    }
}
