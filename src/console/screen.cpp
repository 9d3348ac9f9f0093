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

bool write_all(const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(OUTPUT_FD, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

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
    // Save the cursor, address the cell, write, restore: one write, so nothing interleaves.
    struct iovec parts[3] = {
        {prefix, static_cast<std::size_t>(prefix_length)},
        {const_cast<char*>(text), count},
        {const_cast<char*>("\0338"), 2},
    };
    std::size_t total = parts[0].iov_len + parts[1].iov_len + parts[2].iov_len;
    ssize_t written;
    do {
        written = writev(OUTPUT_FD, parts, 3);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return 1;
    }
    if (static_cast<std::size_t>(written) < total) {
        // A short write: finish it byte-exactly so the cursor is restored.
        std::size_t done = static_cast<std::size_t>(written);
        for (const struct iovec& part : parts) {
            if (done >= part.iov_len) {
                done -= part.iov_len;
                continue;
            }
            if (!write_all(static_cast<const char*>(part.iov_base) + done, part.iov_len - done)) {
                return 1;
            }
            done = 0;
        }
    }
    return 0;
}

void clear_screen() {
    if (output_is_terminal) {
        write_all("\033[H\033[2J", 7);
    }
}

int get_screen_size(std::uint16_t* rows, std::uint16_t* columns) {
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    bool known = output_is_terminal && ioctl(OUTPUT_FD, TIOCGWINSZ, &size) == 0 &&
                 size.ws_row != 0 && size.ws_col != 0;
    *rows = known ? size.ws_row : 25;
    *columns = known ? size.ws_col : 80;
    return known ? 0 : 1;
}
