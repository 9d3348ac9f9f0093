// The keyboard: every byte from the terminal passes here, from read() to the codes that
// key_read hands out. The cursor position answer is picked out of the same stream, and so is
// the request itself when the line sends it back.
#include "base/clock.h"
#include "terminal/key_decode.h"
#include "terminal/terminal_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// How long an Escape waits for the rest of a sequence; long enough for a slow line.
constexpr long ESCAPE_DELAY_MS = 100;
constexpr long POSITION_REPORT_WAIT_MS = 1000;
constexpr int INPUT_QUEUE_SIZE = 4096;
constexpr int KEY_ENTER = 13;

// Its becoming readable ends every wait here (keyboard_wake_on); -1: none.
int wake_fd = -1;

// Whether the wake descriptor is readable now.
bool woken() {
    if (wake_fd < 0) {
        return false;
    }
    struct pollfd descriptor = {wake_fd, POLLIN, 0};
    return poll(&descriptor, 1, 0) > 0;
}

// Bytes read from the terminal and not yet decoded, oldest first.
unsigned char input_bytes[INPUT_QUEUE_SIZE];
int input_count = 0;
bool input_ended = false;
long last_arrival_ms = 0;
// Codes decoded and not yet handed out: an extended key's scan code waits here.
int pending_codes[2];
int pending_count = 0;

// The cursor position request. No terminal sends it for a key: read back, it says that the
// line sends back what the menu writes (a loopback, a modem or terminal server in echo
// mode), and then every byte from it is the menu's own output, digits of titles included.
constexpr char POSITION_REQUEST[] = "\033[6n";
constexpr int POSITION_REQUEST_LENGTH = 4;
// Requests written whose answers have not come. Answers come in the order of the requests:
// the first is taken by the request waiting for it, or dropped as no key when it comes late.
int reports_due = 0;
// The line echoes: nothing it sends is a key, to the end.
bool line_echoes = false;

// A line may not send the request back as it was written: parity sets or clears bit 7, NULs
// pad it, ESC is dropped, garbled or shown as "^[". So bytes are looked at with bit 7
// cleared and NULs passed over. Whole, with ESC, the request counts whenever it comes;
// without it, only its last three bytes are left, which a person can type: they count only
// as the request's echo comes, as the first bytes after the request was written (after
// ECHO_LEAD_MAX bytes at most of what became of ESC) and in one burst.
constexpr unsigned char ECHO_TAIL[] = {'[', '6', 'n'};
constexpr int ECHO_TAIL_LENGTH = 3;
constexpr int ECHO_LEAD_MAX = 2;
// The last bytes read, as looked at, for seeing the whole request come back at any time.
unsigned char recent_bytes[POSITION_REQUEST_LENGTH];
int recent_count = 0;
// The bytes read, as looked at, since the request was written; open until they are no
// longer the start of its echo. A terminal's answer among them is passed over.
constexpr int WINDOW_SIZE = 32;
bool window_open = false;
unsigned char window_bytes[WINDOW_SIZE];
int window_count = 0;

enum WindowShape { WINDOW_NOTHING, WINDOW_BEGUN, WINDOW_ECHO, WINDOW_REPORT };

// Whether `bytes` are a position report ESC [ row ; column R: WINDOW_REPORT when whole,
// WINDOW_BEGUN when they may start one.
WindowShape report_shape(const unsigned char* bytes, int length) {
    if (length == 0 || bytes[0] != KEY_ESCAPE) {
        return WINDOW_NOTHING;
    }
    if (length >= 2 && bytes[1] != '[') {
        return WINDOW_NOTHING;
    }
    int part = 0;
    int digits = 0;
    for (int i = 2; i < length; ++i) {
        unsigned char c = bytes[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == ';' && part == 0 && digits > 0) {
            part = 1;
            digits = 0;
        } else if (c == 'R' && part == 1 && digits > 0 && i == length - 1) {
            return WINDOW_REPORT;
        } else {
            return WINDOW_NOTHING;
        }
    }
    return WINDOW_BEGUN;
}

// Whether `bytes` may be what became of ESC: dropped (none), one byte other than a digit, or
// "^[". A digit is a key the menu takes: what follows it is never read ahead to tell.
bool escape_remains(const unsigned char* bytes, int length) {
    switch (length) {
    case 0:
        return true;
    case 1:
        return bytes[0] < '0' || bytes[0] > '9';
    default:
        return length == ECHO_LEAD_MAX && bytes[0] == '^' && bytes[1] == '[';
    }
}

WindowShape window_shape() {
    bool begun = false;
    for (int lead = 0; lead <= ECHO_LEAD_MAX; ++lead) {
        if (window_count <= lead) {
            // Only what became of ESC so far.
            begun = begun ||
                    (lead == ECHO_LEAD_MAX
                         ? window_bytes[0] == '^' && (window_count < 2 || window_bytes[1] == '[')
                         : escape_remains(window_bytes, window_count));
            continue;
        }
        int rest = window_count - lead;
        if (!escape_remains(window_bytes, lead) || rest > ECHO_TAIL_LENGTH ||
            std::memcmp(window_bytes + lead, ECHO_TAIL, static_cast<std::size_t>(rest)) != 0) {
            continue;
        }
        if (rest == ECHO_TAIL_LENGTH) {
            return WINDOW_ECHO;
        }
        begun = true;
    }
    WindowShape report = report_shape(window_bytes, window_count);
    return report != WINDOW_NOTHING ? report : (begun ? WINDOW_BEGUN : WINDOW_NOTHING);
}

// Called with each byte read until the request comes back.
void watch_for_echo(unsigned char byte) {
    unsigned char seen = byte & 0x7f;
    if (seen == 0) {
        return;
    }
    if (recent_count == POSITION_REQUEST_LENGTH) {
        std::memmove(recent_bytes, recent_bytes + 1, POSITION_REQUEST_LENGTH - 1);
        --recent_count;
    }
    recent_bytes[recent_count++] = seen;
    line_echoes = recent_count == POSITION_REQUEST_LENGTH &&
                  std::memcmp(recent_bytes, POSITION_REQUEST, POSITION_REQUEST_LENGTH) == 0;
    if (!window_open || line_echoes) {
        return;
    }
    if (window_count == WINDOW_SIZE) {
        window_open = false;
        return;
    }
    window_bytes[window_count++] = seen;
    switch (window_shape()) {
    case WINDOW_ECHO:
        line_echoes = true;
        break;
    case WINDOW_REPORT:
        window_count = 0; // the terminal's answer, no key: the echo may still follow
        break;
    case WINDOW_BEGUN:
        break;
    case WINDOW_NOTHING:
        window_open = false;
        window_count = 0;
        break;
    }
}

// After a request is written: what comes first may be its echo. A window still open keeps
// what it has seen, which may be an earlier request's echo begun.
void open_echo_window() {
    if (!window_open) {
        window_open = true;
        window_count = 0;
    }
}

// Whether the last bytes read may be the request coming back, still arriving: they are no
// keys yet.
bool echo_begun() {
    if (window_open && window_count > 0) {
        return true;
    }
    // The request's start at the end of what was read.
    for (int length = std::min(recent_count, POSITION_REQUEST_LENGTH - 1); length > 0; --length) {
        if (std::memcmp(recent_bytes + recent_count - length, POSITION_REQUEST,
                        static_cast<std::size_t>(length)) == 0) {
            return true;
        }
    }
    return false;
}

// The bytes held as a possible echo stopped coming short of it: they are keys.
void echo_not_begun() {
    window_open = false;
    window_count = 0;
    recent_count = 0;
}

// Reads one byte from the terminal into the queue, waiting at most `timeout_ms` (-1: until
// a byte comes). One byte only: what the menu does not take as its key stays in the
// terminal for whoever reads next (the command a digit starts, or the shell after the
// menu); on a line that echoes, everything there, dropped. Returns whether a byte came; end
// of input or an error ends input.
bool fill_input(long timeout_ms) {
    if (input_ended || input_count >= INPUT_QUEUE_SIZE) {
        return false;
    }
    long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            long left = deadline - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        // Another console's decision ends the wait too: keys here no longer count.
        int watch = wake_fd;
        struct pollfd descriptors[2] = {{INPUT_FD, POLLIN, 0}, {watch, POLLIN, 0}};
        struct pollfd& descriptor = descriptors[0];
        int ready = poll(descriptors, watch >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            input_ended = true;
            return false;
        }
        if (ready == 0 || (watch >= 0 && descriptors[1].revents != 0)) {
            return false;
        }
        if (descriptor.revents & POLLNVAL) {
            input_ended = true;
            return false;
        }
        // Once the line echoes, all that is there is read at once and dropped, so that what
        // comes back never piles up while the menu runs.
        std::size_t wanted = line_echoes ? static_cast<std::size_t>(INPUT_QUEUE_SIZE) : 1;
        ssize_t got = read(INPUT_FD, input_bytes + input_count, wanted);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                return false;
            }
            input_ended = true; // EIO: the terminal has gone
            return false;
        }
        if (got == 0) {
            input_ended = true;
            return false;
        }
        input_count += static_cast<int>(got);
        last_arrival_ms = now_ms();
        if (!line_echoes) {
            watch_for_echo(input_bytes[input_count - 1]);
        }
        if (line_echoes) {
            // All that was read is suspect: what came before the request may be what the
            // line sent back of output from before the menu, keys typed ahead cannot be told
            // from it, and nothing later counts either.
            input_count = 0;
            pending_count = 0;
        }
        return true;
    }
}

void drop_input(int start, int length) {
    std::memmove(input_bytes + start, input_bytes + start + length,
                 static_cast<std::size_t>(input_count - start - length));
    input_count -= length;
}

// Bytes held that may still grow (a sequence begun, a possible echo): taken as they are once
// no more can come in time (HELD_DONE); else the rest waited for, up to the escape delay
// (HELD_WAITED: look again), or, where the caller may not wait, left (HELD_NO_WAIT).
enum Held { HELD_DONE, HELD_WAITED, HELD_NO_WAIT };

Held wait_for_the_rest(bool may_wait) {
    long waited = now_ms() - last_arrival_ms;
    if (input_ended || waited >= ESCAPE_DELAY_MS || input_count >= INPUT_QUEUE_SIZE) {
        return HELD_DONE;
    }
    if (!may_wait) {
        return HELD_NO_WAIT;
    }
    long left = ESCAPE_DELAY_MS - waited;
    fill_input(left > 0 ? left : 1);
    return HELD_WAITED;
}

// Decodes the next key into pending_codes. With `may_wait` false it never waits: a
// sequence still arriving is left for a later call. Returns whether a code is pending.
bool decode_next(bool may_wait) {
    for (;;) {
        if (line_echoes) {
            return false;
        }
        if (pending_count > 0) {
            return true;
        }
        if (input_count == 0) {
            if (input_ended) {
                return false;
            }
            if (!fill_input(may_wait ? -1 : 0) && (!may_wait || input_ended || woken())) {
                return false;
            }
            continue;
        }
        if (echo_begun()) {
            // Held as a sequence begun is: once the bytes stop coming, they are keys.
            if (fill_input(0)) {
                continue;
            }
            Held held = wait_for_the_rest(may_wait);
            if (held == HELD_NO_WAIT) {
                return false;
            }
            if (held == HELD_WAITED) {
                continue;
            }
            echo_not_begun();
        }
        // The rest of a sequence that is already there, a byte at a time and only while
        // the bytes so far may start a longer key, so nothing past the key is taken.
        bool report_awaited = reports_due > 0;
        KeyDecode decoded;
        decode_key(input_bytes, input_count, false, report_awaited, &decoded);
        while (decoded.status == KEY_NEED_MORE && fill_input(0) && !line_echoes) {
            decode_key(input_bytes, input_count, false, report_awaited, &decoded);
        }
        if (line_echoes) {
            return false;
        }
        if (decoded.status == KEY_NEED_MORE) {
            Held held = wait_for_the_rest(may_wait);
            if (held == HELD_NO_WAIT) {
                return false;
            }
            if (held == HELD_WAITED) {
                continue;
            }
            decode_key(input_bytes, input_count, true, report_awaited, &decoded);
        }
        drop_input(0, decoded.length);
        if (decoded.status == KEY_DROPPED) {
            --reports_due; // the oldest request's answer, come late
        }
        if (decoded.status == KEY_DECODED) {
            for (int i = 0; i < decoded.count; ++i) {
                pending_codes[i] = decoded.codes[i];
            }
            if (decoded.count == 1 && decoded.codes[0] == '\n' && enter_arrives_as_line_feed) {
                pending_codes[0] = KEY_ENTER;
            }
            pending_count = decoded.count;
        }
    }
}

// Finds a complete position report ESC [ row ; column R in the queue from `start` on.
// Returns its length and position, 0 when none is there (yet).
int find_position_report(int start, int* at, int* row, int* column) {
    for (int i = start; i < input_count; ++i) {
        if (input_bytes[i] != KEY_ESCAPE) {
            continue;
        }
        int j = i + 1;
        if (j >= input_count || input_bytes[j] != '[') {
            continue;
        }
        int values[2] = {0, 0};
        bool ok = true;
        ++j;
        for (int part = 0; part < 2 && ok; ++part) {
            int digits = 0;
            while (j < input_count && input_bytes[j] >= '0' && input_bytes[j] <= '9') {
                if (values[part] < 100000) {
                    values[part] = values[part] * 10 + (input_bytes[j] - '0');
                }
                ++digits;
                ++j;
            }
            unsigned char expected = part == 0 ? ';' : 'R';
            ok = digits > 0 && j < input_count && input_bytes[j] == expected;
            ++j;
        }
        if (ok) {
            *at = i;
            *row = values[0];
            *column = values[1];
            return j - i;
        }
    }
    return 0;
}

} // namespace

void watch_line_for_echo() {
    if (!input_is_terminal || !output_is_terminal) {
        return;
    }
    std::fflush(stdout);
    if (write_all(POSITION_REQUEST, POSITION_REQUEST_LENGTH)) {
        ++reports_due;
        open_echo_window();
    }
}

int VioGetCurPos(std::uint16_t* row, std::uint16_t* column, int /*handle*/) {
    if (!input_is_terminal || !output_is_terminal || line_echoes) {
        return 1;
    }
    std::fflush(stdout);
    // Only what comes after the request can be its answer; while an earlier request's answer
    // is due, the first answer queued is that one.
    int start = reports_due > 0 ? 0 : input_count;
    if (!write_all(POSITION_REQUEST, POSITION_REQUEST_LENGTH)) {
        return 1;
    }
    ++reports_due;
    open_echo_window();
    long deadline = now_ms() + POSITION_REPORT_WAIT_MS;
    for (;;) {
        if (line_echoes) {
            return 1; // what comes back is the menu's own, no answer
        }
        int at = 0;
        int report_row = 0;
        int report_column = 0;
        int length = find_position_report(start, &at, &report_row, &report_column);
        if (length > 0) {
            drop_input(at, length); // bytes around it are keys and stay queued
            if (--reports_due > 0) {
                start = at; // an earlier request's; this one's comes after it
                continue;
            }
            *row = static_cast<std::uint16_t>(report_row > 0 ? report_row - 1 : 0);
            *column = static_cast<std::uint16_t>(report_column > 0 ? report_column - 1 : 0);
            return 0;
        }
        long left = deadline - now_ms();
        if (left <= 0 || input_ended || input_count >= INPUT_QUEUE_SIZE || woken()) {
            return 1; // an answer still due is dropped when it comes
        }
        fill_input(left);
    }
}

void line_echo_found() {
    line_echoes = true;
    input_count = 0;
    pending_count = 0;
}

void keyboard_wake_on(int fd) {
    wake_fd = fd;
}

bool key_test() {
    return decode_next(false);
}

bool keyboard_gone() {
    return input_ended && input_count == 0 && pending_count == 0;
}

bool terminal_hung_up() {
    return input_is_terminal && keyboard_gone();
}

bool key_wait_until(long deadline_ms) {
    for (;;) {
        // With nothing queued the timed wait below is the only look needed: one system
        // call a pass.
        if ((input_count > 0 || pending_count > 0) && decode_next(false)) {
            return true;
        }
        long now = now_ms();
        if (now >= deadline_ms) {
            return false;
        }
        if (terminal_hung_up()) {
            return false; // nobody is there: the menu ends
        }
        if (input_ended || input_count >= INPUT_QUEUE_SIZE) {
            // Nothing more can come: the rest of the time passes, unless a decision ends it.
            int watch = wake_fd;
            struct pollfd descriptor = {watch, POLLIN, 0};
            poll(&descriptor, watch >= 0 ? 1 : 0, static_cast<int>(deadline_ms - now));
            return false;
        }
        // A sequence begun waits only for its Escape delay, so that a lone Escape counts.
        long until = deadline_ms;
        if (input_count > 0 && last_arrival_ms + ESCAPE_DELAY_MS < until) {
            until = last_arrival_ms + ESCAPE_DELAY_MS;
        }
        bool got = fill_input(until > now ? until - now : 0);
        if (!got && woken()) {
            return false;
        }
    }
}

int key_read() {
    if (!decode_next(true)) {
        return -1;
    }
    int code = pending_codes[0];
    pending_codes[0] = pending_codes[1];
    pending_count -= 1;
    return code;
}
