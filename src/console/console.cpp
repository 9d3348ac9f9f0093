#include "console/console.h"

#include "console/key_decode.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;
// How long an Escape waits for the rest of a sequence; long enough for a slow line.
constexpr long ESCAPE_DELAY_MS = 100;
constexpr long POSITION_REPORT_WAIT_MS = 1000;
constexpr int INPUT_QUEUE_SIZE = 4096;

struct termios original_mode;
struct termios menu_mode;
volatile sig_atomic_t mode_saved = 0;
// While a command runs the terminal is the command's; stop and continue leave it alone.
volatile sig_atomic_t command_running = 0;
bool input_is_terminal = false;
bool output_is_terminal = false;

// Bytes read from the terminal and not yet decoded, oldest first.
unsigned char input_bytes[INPUT_QUEUE_SIZE];
int input_count = 0;
bool input_ended = false;
long last_arrival_ms = 0;
// Codes decoded and not yet handed out: an extended key's scan code waits here.
int pending_codes[2];
int pending_count = 0;

const int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                             SIGBUS, SIGFPE,  SIGILL, SIGABRT};

long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void restore_mode() {
    if (mode_saved) {
        tcsetattr(INPUT_FD, TCSANOW, &original_mode);
    }
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void on_fatal_signal(int signal_number) {
    int saved_errno = errno;
    restore_mode();
    set_handler(signal_number, SIG_DFL);
    // Delivered with the default action as soon as the handler returns.
    raise(signal_number);
    errno = saved_errno;
}

void take_menu_mode_back() {
    if (mode_saved && !command_running) {
        tcsetattr(INPUT_FD, TCSANOW, &menu_mode);
    }
}

// Ctrl+Z from a shell with job control: stop with the terminal as it was found, and take
// the menu's mode back when continued, since the shell puts its own settings back.
void on_stop(int signal_number) {
    int saved_errno = errno;
    if (!command_running) {
        restore_mode();
    }
    set_handler(signal_number, SIG_DFL);
    sigset_t stop_set;
    sigset_t old_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop_set, &old_set);
    raise(signal_number); // stops here until SIGCONT
    sigprocmask(SIG_SETMASK, &old_set, nullptr);
    set_handler(signal_number, on_stop);
    take_menu_mode_back();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    take_menu_mode_back();
    errno = saved_errno;
}

void install_signal_handlers() {
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
    for (int signal_number : FATAL_SIGNALS) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        for (int blocked : FATAL_SIGNALS) {
            sigaddset(&action.sa_mask, blocked);
        }
        sigaction(signal_number, &action, nullptr);
    }
}

// A closed standard descriptor would be taken by the next open (the INI file, say) and
// then read as keys or written as screen output; /dev/null holds its place instead.
void fill_standard_descriptor(int fd, int flags) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    int opened = open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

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

// Reads what the terminal has into the queue, waiting at most `timeout_ms` (-1: until a
// byte comes). Returns the number of bytes read; end of input or an error ends input.
int fill_input(long timeout_ms) {
    if (input_ended || input_count >= INPUT_QUEUE_SIZE) {
        return 0;
    }
    long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            long left = deadline - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        struct pollfd descriptor = {INPUT_FD, POLLIN, 0};
        int ready = poll(&descriptor, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            input_ended = true;
            return 0;
        }
        if (ready == 0) {
            return 0;
        }
        if (descriptor.revents & POLLNVAL) {
            input_ended = true;
            return 0;
        }
        ssize_t got = read(INPUT_FD, input_bytes + input_count,
                           static_cast<std::size_t>(INPUT_QUEUE_SIZE - input_count));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                return 0;
            }
            input_ended = true; // EIO: the terminal has gone
            return 0;
        }
        if (got == 0) {
            input_ended = true;
            return 0;
        }
        input_count += static_cast<int>(got);
        last_arrival_ms = now_ms();
        return static_cast<int>(got);
    }
}

void drop_input(int start, int length) {
    std::memmove(input_bytes + start, input_bytes + start + length,
                 static_cast<std::size_t>(input_count - start - length));
    input_count -= length;
}

// Decodes the next key into pending_codes. With `may_wait` false it never waits: a
// sequence still arriving is left for a later call. Returns whether a code is pending.
bool decode_next(bool may_wait) {
    for (;;) {
        if (pending_count > 0) {
            return true;
        }
        if (input_count == 0) {
            if (input_ended) {
                return false;
            }
            if (fill_input(may_wait ? -1 : 0) == 0 && (!may_wait || input_ended)) {
                return false;
            }
            continue;
        }
        if (input_bytes[0] == KEY_ESCAPE) {
            fill_input(0);
        }
        long waited = now_ms() - last_arrival_ms;
        bool complete = input_ended || waited >= ESCAPE_DELAY_MS || input_count >= INPUT_QUEUE_SIZE;
        KeyDecode decoded;
        decode_key(input_bytes, input_count, complete, &decoded);
        if (decoded.status == KEY_NEED_MORE) {
            if (!may_wait) {
                return false;
            }
            long left = ESCAPE_DELAY_MS - waited;
            fill_input(left > 0 ? left : 1);
            continue;
        }
        drop_input(0, decoded.length);
        if (decoded.status == KEY_DECODED) {
            for (int i = 0; i < decoded.count; ++i) {
                pending_codes[i] = decoded.codes[i];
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

struct winsize screen_size() {
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    if (ioctl(OUTPUT_FD, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        size.ws_row = 25;
        size.ws_col = 80;
    }
    return size;
}

int find_file_in_path(const char* name, char* out) {
    const char* search = std::getenv("PATH");
    if (search == nullptr) {
        return 0;
    }
    char candidate[FULL_PATH_SIZE];
    std::size_t name_length = std::strlen(name);
    while (true) {
        const char* end = std::strchr(search, ':');
        std::size_t dir_length = end ? static_cast<std::size_t>(end - search) : std::strlen(search);
        const char* dir = dir_length == 0 ? "." : search;
        std::size_t used = dir_length == 0 ? 1 : dir_length;
        if (used + 1 + name_length < sizeof candidate) {
            std::memcpy(candidate, dir, used);
            candidate[used] = '/';
            std::memcpy(candidate + used + 1, name, name_length + 1);
            struct stat info;
            if (stat(candidate, &info) == 0 && S_ISREG(info.st_mode) &&
                access(candidate, X_OK) == 0 && realpath(candidate, out) != nullptr) {
                return 1;
            }
        }
        if (end == nullptr) {
            return 0;
        }
        search = end + 1;
    }
}

} // namespace

void console_init() {
    fill_standard_descriptor(0, O_RDONLY);
    fill_standard_descriptor(1, O_WRONLY);
    fill_standard_descriptor(2, O_WRONLY);
    input_is_terminal = isatty(INPUT_FD) == 1;
    output_is_terminal = isatty(OUTPUT_FD) == 1;
    if (input_is_terminal && tcgetattr(INPUT_FD, &original_mode) == 0) {
        menu_mode = original_mode;
        menu_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
        menu_mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
        menu_mode.c_cc[VMIN] = 1;
        menu_mode.c_cc[VTIME] = 0;
        mode_saved = 1;
        install_signal_handlers();
        std::atexit(console_restore);
        // TCSANOW: keys typed before we were ready stay in the input.
        tcsetattr(INPUT_FD, TCSANOW, &menu_mode);
    } else {
        install_signal_handlers();
    }
}

void console_restore() {
    restore_mode();
}

int VioGetCurPos(std::uint16_t* row, std::uint16_t* column, int /*handle*/) {
    if (!input_is_terminal || !output_is_terminal) {
        return 1;
    }
    std::fflush(stdout);
    // Only what comes after the request can be its answer.
    int start = input_count;
    if (!write_all("\033[6n", 4)) {
        return 1;
    }
    long deadline = now_ms() + POSITION_REPORT_WAIT_MS;
    for (;;) {
        int at = 0;
        int report_row = 0;
        int report_column = 0;
        int length = find_position_report(start, &at, &report_row, &report_column);
        if (length > 0) {
            drop_input(at, length); // bytes around it are keys and stay queued
            *row = static_cast<std::uint16_t>(report_row > 0 ? report_row - 1 : 0);
            *column = static_cast<std::uint16_t>(report_column > 0 ? report_column - 1 : 0);
            return 0;
        }
        long left = deadline - now_ms();
        if (left <= 0 || input_ended || input_count >= INPUT_QUEUE_SIZE) {
            return 1;
        }
        fill_input(left);
    }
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

int DosSleep(std::uint32_t milliseconds) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int result;
    do {
        result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (result == EINTR);
    return result;
}

void clear_screen() {
    if (output_is_terminal) {
        write_all("\033[H\033[2J", 7);
    }
}

int key_test() {
    return decode_next(false) ? 1 : 0;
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

void run_command(const char* command_line) {
    command_running = 1;
    restore_mode();
    int ignored = std::system(command_line);
    (void)ignored;
    // Whatever the command left the terminal in, the menu gets its own mode back.
    command_running = 0;
    take_menu_mode_back();
}

int get_program_full_path(const char* program_path, char* out, std::size_t capacity) {
    if (capacity < 2) {
        return 0;
    }
    ssize_t length = readlink("/proc/self/exe", out, capacity - 1);
    if (length > 0 && static_cast<std::size_t>(length) < capacity - 1) {
        out[length] = '\0';
        return 1;
    }
    // No /proc (early in boot, or not Linux): work it out from the command line.
    if (capacity < FULL_PATH_SIZE) {
        return 0;
    }
    return resolve_program_path(program_path, out);
}

int resolve_program_path(const char* program_path, char* out) {
    if (program_path == nullptr || program_path[0] == '\0') {
        return 0;
    }
    static_assert(FULL_PATH_SIZE >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
    if (std::strchr(program_path, '/') != nullptr) {
        return realpath(program_path, out) != nullptr ? 1 : 0;
    }
    return find_file_in_path(program_path, out);
}

int get_current_directory(char* out, std::size_t capacity) {
    return getcwd(out, capacity) != nullptr ? 1 : 0;
}

std::FILE* open_regular_file(const char* path) {
    // Non-blocking, so that a FIFO in the INI's place cannot stall the start-up.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}
