// Output to the terminal that never waits on it for long. A terminal whose output is held
// (Scroll Lock, flow control, a reader that stops reading) must not stop the countdown or
// the exit, so what it cannot take in time is dropped, and never written later.
#include "base/clock.h"
#include "terminal/terminal_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t TAIL_SIZE = 16384;
constexpr std::size_t STDOUT_BUFFER_SIZE = 4096;

// Where output goes: a description of our own of the same file, non-blocking, when one can
// be had (setting O_NONBLOCK on the shared one would leak into the shell or getty that
// shares it); otherwise standard output itself, written only when poll finds room.
int output_fd = OUTPUT_FD;
bool output_nonblocking = false;
// The last write was dropped: later writes do not wait until one goes through again.
bool output_stalled = false;
// The rest of a write the output took only in part. It goes before anything else, so that
// the terminal never sees a sequence cut and continued by other bytes.
char tail[TAIL_SIZE];
std::size_t tail_length = 0;
char stdout_buffer[STDOUT_BUFFER_SIZE];

// Waits until the output takes bytes or `deadline` passes. An error or hang-up counts as
// room, so that the write reports it (a closed pipe ends the process by its signal).
bool wait_for_room(long deadline) {
    for (;;) {
        long left = deadline - now_ms();
        struct pollfd descriptor = {output_fd, POLLOUT, 0};
        int ready = poll(&descriptor, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// Writes `parts` as far as the output takes them by `deadline`. What is left unwritten
// stays in `parts` (written parts get length 0); returns the number of bytes written.
std::size_t write_parts(struct iovec* parts, int count, long deadline) {
    std::size_t done = 0;
    int first = 0;
    while (first < count) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        if (!output_nonblocking && !wait_for_room(deadline)) {
            break;
        }
        ssize_t written = writev(output_fd, parts + first, count - first);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && now_ms() < deadline &&
                wait_for_room(deadline)) {
                continue;
            }
            break;
        }
        std::size_t left = static_cast<std::size_t>(written);
        done += left;
        while (first < count && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            parts[first].iov_len = 0;
            ++first;
        }
        if (first < count) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return done;
}

bool send_tail(long deadline) {
    if (tail_length == 0) {
        return true;
    }
    struct iovec part = {tail, tail_length};
    std::size_t done = write_parts(&part, 1, deadline);
    std::memmove(tail, tail + done, tail_length - done);
    tail_length -= done;
    return tail_length == 0;
}

void keep_tail(const struct iovec* parts, int count) {
    for (int i = 0; i < count; ++i) {
        std::size_t room = TAIL_SIZE - tail_length;
        std::size_t length = parts[i].iov_len < room ? parts[i].iov_len : room;
        std::memcpy(tail + tail_length, parts[i].iov_base, length);
        tail_length += length;
    }
}

ssize_t write_stdout(void*, const char* data, std::size_t length) {
    write_all(data, length);
    // Claimed written either way: dropped text is never retried.
    return static_cast<ssize_t>(length);
}

// Opens the file on standard output once more, non-blocking, if it is the same file.
int reopen_output(const struct stat& found) {
    const char* paths[] = {"/proc/self/fd/1", ttyname(OUTPUT_FD)};
    for (const char* path : paths) {
        if (path == nullptr) {
            continue;
        }
        int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_dev == found.st_dev && info.st_ino == found.st_ino &&
            info.st_rdev == found.st_rdev) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

} // namespace

bool output_parts(struct iovec* parts, int count, long wait_ms) {
    long deadline = now_ms() + (output_stalled ? 0 : wait_ms);
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += parts[i].iov_len;
    }
    if (!send_tail(deadline)) {
        output_stalled = true;
        return false;
    }
    std::size_t done = write_parts(parts, count, deadline);
    if (done == total) {
        output_stalled = false;
        return true;
    }
    if (done > 0) {
        keep_tail(parts, count);
    }
    output_stalled = true;
    return false;
}

bool output_write(const char* data, std::size_t length, long wait_ms) {
    struct iovec part = {const_cast<char*>(data), length};
    return output_parts(&part, 1, wait_ms);
}

bool write_all(const char* data, std::size_t length) {
    return output_write(data, length, OUTPUT_TEXT_WAIT_MS);
}

void output_init() {
    struct stat found;
    bool may_block = fstat(OUTPUT_FD, &found) == 0 &&
                     (S_ISCHR(found.st_mode) || S_ISFIFO(found.st_mode) || S_ISSOCK(found.st_mode));
    if (may_block) {
        int fd = reopen_output(found);
        if (fd >= 0) {
            output_fd = fd;
            output_nonblocking = true;
        }
        // The menu's printf text goes the same way as the cells, in order with them.
        static const cookie_io_functions_t STDOUT_FUNCTIONS = {nullptr, write_stdout, nullptr,
                                                               nullptr};
        std::FILE* stream = fopencookie(nullptr, "w", STDOUT_FUNCTIONS);
        if (stream != nullptr) {
            stdout = stream;
        }
    }
    // Line by line whatever the output is, so a log or a pipe shows the menu as it goes.
    std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
}

void output_settle() {
    std::fflush(stdout);
    long deadline = now_ms() + (output_stalled ? 0 : OUTPUT_TEXT_WAIT_MS);
    if (!send_tail(deadline)) {
        tail_length = 0; // the command writes next; the rest later would land in its output
    }
    output_stalled = false;
}

void output_drain(long wait_ms) {
    std::fflush(stdout);
    long deadline = now_ms() + wait_ms;
    send_tail(deadline);
    // tcdrain could wait for ever on a line stopped by flow control: ask how much is left.
    int queued = 0;
    while (ioctl(output_fd, TIOCOUTQ, &queued) == 0 && queued > 0 && now_ms() < deadline) {
        pause_ms(SHORT_PAUSE_MS);
    }
}
