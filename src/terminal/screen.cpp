// Screen output: cursor moves, cell writes and the clear, straight to the terminal.
#include "terminal/terminal_internal.h"

#include "base/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The window size, read again only after SIGWINCH says it changed (or a command ran), so a
// countdown pass costs no ioctl. Without the handler (SIGWINCH ignored) it is read per write.
// A terminal that gives no size is taken as 25 rows of 80 columns.
struct winsize cached_size;
bool cached_size_known = false;
volatile sig_atomic_t size_stale = 1;
bool size_watched = false;
// What the menu wrote may have been moved or written over since it was last asked.
volatile sig_atomic_t disturbed = 0;

void on_window_change(int) {
    size_stale = 1;
    disturbed = 1;
}

struct winsize screen_size() {
    if (!size_watched || size_stale) {
        // Cleared first: a change during the read marks it stale again.
        size_stale = 0;
        std::memset(&cached_size, 0, sizeof cached_size);
        cached_size_known = ioctl(OUTPUT_FD, TIOCGWINSZ, &cached_size) == 0 &&
                            cached_size.ws_row != 0 && cached_size.ws_col != 0;
        if (!cached_size_known) {
            cached_size.ws_row = FALLBACK_SCREEN_ROWS;
            cached_size.ws_col = FALLBACK_SCREEN_COLUMNS;
        }
    }
    return cached_size;
}

} // namespace

void screen_watch_size() {
    if (signal_ignored(SIGWINCH)) {
        return; // whoever started us wants it ignored; read the size per write instead
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_window_change;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no read or write of ours or of stdio fails on a resize.
    action.sa_flags = SA_RESTART;
    size_watched = sigaction(SIGWINCH, &action, nullptr) == 0;
}

void screen_size_may_have_changed() {
    size_stale = 1;
    disturbed = 1;
}

bool screen_present() {
    return output_is_terminal;
}

bool screen_disturbed() {
    bool was = disturbed != 0;
    disturbed = 0;
    return was;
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

bool get_screen_size(std::uint16_t* rows, std::uint16_t* columns) {
    if (!output_is_terminal) {
        *rows = FALLBACK_SCREEN_ROWS;
        *columns = FALLBACK_SCREEN_COLUMNS;
        return false;
    }
    struct winsize size = screen_size();
    *rows = size.ws_row;
    *columns = size.ws_col;
    return cached_size_known;
}
