// Several consoles: which terminals they are, one menu process on each, and the one
// decision they share. The first decisive key on any console claims the decision; the
// others see it at once and end.
#include "consoles/consoles.h"

#include "base/clock.h"
#include "base/run_directory.h"
#include "base/signals.h"
#include "command/command.h"
#include "consoles/kernel_log.h"
#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the consoles that lost have to end by themselves before they are ended.
constexpr long LOSER_END_WAIT_MS = 2000;
// How long a menu that was told to end has before it is killed: its own end takes up to a
// second for its command to end and another for what is left of it to be killed, and a
// killed menu could not end its command any more.
constexpr long CHILD_KILL_WAIT_MS = 3000;

// The decision, in one word so that one compare-and-swap claims it: 0 while none is made,
// else the kind, the slot and the deciding console's index, each a byte.
struct SharedDecision {
    std::atomic<unsigned> word;
    // Set by the coordinator once every console but the deciding one has ended: a command
    // chosen on one console (rescue mode, a reboot) must not start while another console
    // still shows the menu, which that command may end before it gave its terminal back.
    std::atomic<unsigned> others_ended;
};
static_assert(std::atomic<unsigned>::is_always_lock_free, "claimed from several processes");

SharedDecision* shared = nullptr;
// Written one byte by the console that claims the decision; nobody reads it, so it stays
// readable and every console's wait wakes at once. -1 with one console.
int decision_pipe[2] = {-1, -1};
int own_index = -1;
bool alone = true;
long started_ms = 0;
ConsoleDevice devices[CONSOLES_MAX];
int device_count = 0;

unsigned pack(const ConsoleDecision& decision) {
    return static_cast<unsigned>(decision.kind) | static_cast<unsigned>(decision.slot) << 8 |
           static_cast<unsigned>(decision.console + 1) << 16;
}

ConsoleDecision unpack(unsigned word) {
    ConsoleDecision decision;
    decision.kind = static_cast<int>(word & 0xffu);
    decision.slot = static_cast<int>((word >> 8) & 0xffu);
    decision.console = static_cast<int>(word >> 16) - 1;
    return decision;
}

// A text file's first `size` - 1 bytes; false when it cannot be read.
bool read_small_file(const char* path, char* text, std::size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    std::size_t used = 0;
    while (used + 1 < size) {
        ssize_t got = read(fd, text + used, size - 1 - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    close(fd);
    text[used] = '\0';
    return used > 0;
}

void join(char* out, std::size_t size, const char* a, const char* b, const char* c) {
    std::snprintf(out, size, "%s%s%s", a, b, c);
}

// The last word of `text` (the names in console/active, the real one last).
bool last_word(const char* text, char* out, std::size_t size) {
    const char* end = text + std::strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\t')) {
        --end;
    }
    const char* start = end;
    while (start > text && start[-1] != ' ' && start[-1] != '\n' && start[-1] != '\t') {
        --start;
    }
    std::size_t length = static_cast<std::size_t>(end - start);
    if (length == 0 || length >= size) {
        return false;
    }
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

// A name for a terminal device: "ttyS0" and "/dev/ttyS0" alike give "/dev/ttyS0", and the
// names that stand for another terminal are followed to it: tty0 to the virtual terminal
// in front, console to the terminal the kernel names last among its consoles. Names are
// kept whole (/dev/serial/by-id/ names are long): false, with ENAMETOOLONG, when the path
// would not fit `size`.
bool resolve_name(const char* root, const char* name, char* path, std::size_t size) {
    int length = 0;
    if (name[0] == '/' && std::strncmp(name, "/dev/", 5) != 0) {
        length = std::snprintf(path, size, "%s%s", root, name); // outside /dev, as given
    } else {
        const char* bare = std::strncmp(name, "/dev/", 5) == 0 ? name + 5 : name;
        char word[FULL_PATH_SIZE];
        for (int hops = 0; hops < 2; ++hops) {
            const char* active = std::strcmp(bare, "tty0") == 0 ? "/sys/class/tty/tty0/active"
                                 : std::strcmp(bare, "console") == 0
                                     ? "/sys/class/tty/console/active"
                                     : nullptr;
            char file[FULL_PATH_SIZE];
            char text[256];
            if (active == nullptr) {
                break;
            }
            join(file, sizeof file, root, active, "");
            if (!read_small_file(file, text, sizeof text) || !last_word(text, word, sizeof word)) {
                break;
            }
            bare = word;
        }
        length = std::snprintf(path, size, "%s/dev/%s", root, bare);
    }
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The device node the kernel names for a device number, from sysfs: /dev/DEVNAME.
bool path_of_number(const char* root, unsigned major_number, unsigned minor_number, char* path,
                    std::size_t size) {
    char file[FULL_PATH_SIZE];
    std::snprintf(file, sizeof file, "%s/sys/dev/char/%u:%u/uevent", root, major_number,
                  minor_number);
    char text[1024];
    if (!read_small_file(file, text, sizeof text)) {
        return false;
    }
    const char* at = std::strstr(text, "DEVNAME=");
    if (at == nullptr) {
        return false;
    }
    at += 8;
    std::size_t length = std::strcspn(at, "\n");
    std::snprintf(path, size, "%s/dev/%.*s", root, static_cast<int>(length), at);
    return true;
}

// "morvane: NAME is no terminal device we can use: WHY", the name escaped.
void report_unusable(const char* name, const char* why) {
    char shown[ESCAPED_NAME_SIZE];
    escape_name(name, shown, sizeof shown);
    std::fprintf(stderr, "morvane: %s is no terminal device we can use: %s\n", shown, why);
}

// Adds the terminal at `path` unless it is there already, by device number: /dev/console,
// tty0 and tty1 are often one terminal. Returns false when it is no terminal device, with
// errno telling why (0: /dev/tty, which stands for the opener's terminal). One past the
// sixteenth is a console all the same, left out with a line that says so.
bool add_device(const char* path, ConsoleDevice* out, int* count) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return false;
    }
    if (!S_ISCHR(info.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    if (info.st_rdev == makedev(5, 0)) {
        errno = 0;
        return false;
    }
    for (int i = 0; i < *count; ++i) {
        if (out[i].number == info.st_rdev) {
            return true;
        }
    }
    if (*count >= CONSOLES_MAX) {
        char shown[ESCAPED_NAME_SIZE];
        escape_name(path, shown, sizeof shown);
        std::fprintf(stderr, "morvane: %s is left out: at most %d consoles are served\n", shown,
                     CONSOLES_MAX);
        return true;
    }
    ConsoleDevice& device = out[*count];
    std::snprintf(device.path, sizeof device.path, "%s", path);
    device.number = info.st_rdev;
    ++*count;
    return true;
}

// The enabled lines of /proc/consoles: "ttyS0  -W- (EC p a)    4:64".
int add_proc_consoles(const char* root, const char* text, ConsoleDevice* out, int* count) {
    int found = 0;
    const char* line = text;
    while (*line != '\0') {
        const char* end = std::strchr(line, '\n');
        std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
        char row[256];
        std::size_t kept = length < sizeof row - 1 ? length : sizeof row - 1;
        std::memcpy(row, line, kept);
        row[kept] = '\0';
        line += length + (end != nullptr ? 1 : 0);
        char name[64];
        char flags[32];
        unsigned major_number = 0;
        unsigned minor_number = 0;
        const char* open = std::strchr(row, '(');
        const char* close = open != nullptr ? std::strchr(open, ')') : nullptr;
        if (std::sscanf(row, "%63s", name) != 1 || close == nullptr ||
            std::sscanf(close + 1, " %u:%u", &major_number, &minor_number) != 2) {
            continue;
        }
        std::size_t flag_length = static_cast<std::size_t>(close - open - 1);
        std::snprintf(flags, sizeof flags, "%.*s", static_cast<int>(flag_length), open + 1);
        if (std::strchr(flags, 'E') == nullptr) {
            continue;
        }
        // By its device number: the name is the kernel's and may not be the node's.
        char path[FULL_PATH_SIZE];
        struct stat info;
        bool named =
            resolve_name(root, name, path, sizeof path) && stat(path, &info) == 0 &&
            S_ISCHR(info.st_mode) &&
            (info.st_rdev == makedev(major_number, minor_number) || std::strcmp(name, "tty0") == 0);
        if (!named && !path_of_number(root, major_number, minor_number, path, sizeof path)) {
            continue;
        }
        if (add_device(path, out, count)) {
            ++found;
        }
    }
    return found;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The names in `list`, separated by commas, the blanks around each ignored; each reported
// on standard error when it is no terminal that can be used.
void add_named_consoles(const char* root, const char* list, ConsoleDevice* out, int* count) {
    const char* name = list;
    while (*name != '\0') {
        std::size_t length = std::strcspn(name, ",");
        const char* next = name + length + (name[length] == ',' ? 1 : 0);
        while (length > 0 && is_blank(*name)) {
            ++name;
            --length;
        }
        while (length > 0 && is_blank(name[length - 1])) {
            --length;
        }
        char one[FULL_PATH_SIZE];
        char path[FULL_PATH_SIZE];
        if (length >= sizeof one) {
            std::snprintf(one, sizeof one, "%.60s...", name); // shown cut, never used
            report_unusable(one, std::strerror(ENAMETOOLONG));
        } else if (length > 0) {
            std::memcpy(one, name, length);
            one[length] = '\0';
            if (!resolve_name(root, one, path, sizeof path) || !add_device(path, out, count)) {
                report_unusable(one, errno != 0 ? std::strerror(errno)
                                                : "it stands for the terminal of whoever opens it; "
                                                  "name that terminal");
            }
        }
        name = next;
    }
}

// Every console the kernel writes to: the enabled lines of /proc/consoles, else
// console/active, else /dev/console.
void add_kernel_consoles(const char* root, ConsoleDevice* out, int* count) {
    char path[FULL_PATH_SIZE];
    char text[4096];
    join(path, sizeof path, root, "/proc/consoles", "");
    if (read_small_file(path, text, sizeof text) && add_proc_consoles(root, text, out, count) > 0) {
        return;
    }
    join(path, sizeof path, root, "/sys/class/tty/console/active", "");
    if (read_small_file(path, text, sizeof text)) {
        int found = 0;
        char* save = nullptr;
        for (char* word = strtok_r(text, " \t\n", &save); word != nullptr;
             word = strtok_r(nullptr, " \t\n", &save)) {
            if (resolve_name(root, word, path, sizeof path) && add_device(path, out, count)) {
                ++found;
            }
        }
        if (found > 0) {
            return;
        }
    }
    if (resolve_name(root, "console", path, sizeof path)) {
        add_device(path, out, count);
    }
}

volatile sig_atomic_t ending_signal = 0;
pid_t children[CONSOLES_MAX];
int child_count = 0;

void end_children(int signal_number, int except) {
    for (int i = 0; i < child_count; ++i) {
        if (i != except && children[i] > 0) {
            kill(children[i], signal_number);
            // A stopped menu (kill -STOP) would hold the end: continued, it ends and gives
            // its terminal back.
            kill(children[i], SIGCONT);
        }
    }
}

// Reaps what has ended; returns how many still run.
int reap_children() {
    int running = 0;
    for (int i = 0; i < child_count; ++i) {
        if (children[i] <= 0) {
            continue;
        }
        int status = 0;
        pid_t got = waitpid(children[i], &status, WNOHANG);
        if (got == children[i] || (got < 0 && errno == ECHILD)) {
            children[i] = 0;
        } else {
            ++running;
        }
    }
    return running;
}

// Waits up to `wait_ms` for every child to end; returns how many still run.
int wait_children(long wait_ms) {
    long deadline = now_ms() + wait_ms;
    int running = reap_children();
    while (running > 0 && now_ms() < deadline) {
        struct timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
        running = reap_children();
    }
    return running;
}

void on_coordinator_signal(int signal_number) {
    ending_signal = signal_number;
}

void on_child_end(int) {}

// The process that started the menus: it waits for them, ends those that lost if they do
// not end by themselves, and passes an ending signal on, so that every terminal is given
// back. It touches no terminal itself.
// The coordinator's signals, before anything that would need undoing (the kernel's log
// level lowered, a menu started): taken only inside ppoll, so that none comes between a
// check and the wait. `waiting` gets the mask to wait with, and to give the menus.
void prepare_coordinator(sigset_t* waiting) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    for_each_ending_signal(
        [](int signal_number, void* mask) {
            sigaddset(static_cast<sigset_t*>(mask), signal_number);
        },
        &held);
    sigprocmask(SIG_BLOCK, &held, waiting);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_child_end;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    handle_ending_signals(on_coordinator_signal);
}

[[noreturn]] void coordinate(sigset_t waiting) {
    bool decided = false;
    bool losers_ended = false;
    bool losers_killed = false;
    long losers_deadline = 0;
    adopt_orphans();
    for (;;) {
        if (ending_signal != 0) {
            int signal_number = ending_signal;
            // Passed on as it came, as on one terminal: a hang-up stays a hang-up.
            end_children(signal_number == SIGHUP ? SIGHUP : SIGTERM, -1);
            if (wait_children(CHILD_KILL_WAIT_MS) > 0) {
                end_children(SIGKILL, -1);
                wait_children(CHILD_KILL_WAIT_MS);
            }
            // What a killed menu left behind came here (a subreaper): nothing outlives it.
            if (signal_descendants(0) > 0) {
                signal_descendants(SIGKILL);
                reap_adopted();
            }
            kernel_messages_restore();
            signal(signal_number, SIG_DFL);
            sigprocmask(SIG_SETMASK, &waiting, nullptr);
            raise(signal_number);
            _exit(128 + signal_number);
        }
        int running = reap_children();
        if (running == 0) {
            kernel_messages_restore();
            _exit(0);
        }
        if (decided && shared->others_ended.load() == 0) {
            int winner = unpack(shared->word.load()).console;
            bool winner_runs = winner >= 0 && winner < child_count && children[winner] > 0;
            if (running == (winner_runs ? 1 : 0)) {
                shared->others_ended.store(1);
            }
        }
        if (decided && !losers_ended && now_ms() >= losers_deadline) {
            // A console whose output is held may not get its last line out: it is ended.
            losers_ended = true;
            end_children(SIGTERM, unpack(shared->word.load()).console);
            losers_deadline = now_ms() + CHILD_KILL_WAIT_MS;
        } else if (decided && losers_ended && !losers_killed && now_ms() >= losers_deadline) {
            // One that does not end even then (its handler blocked, say) is killed.
            losers_killed = true;
            end_children(SIGKILL, unpack(shared->word.load()).console);
        }
        struct pollfd descriptor = {decided ? -1 : decision_pipe[0], POLLIN, 0};
        long left = losers_deadline - now_ms();
        left = left > 0 ? left : 0;
        struct timespec timeout = {left / 1000, (left % 1000) * 1000000L};
        bool timed = decided && !losers_killed;
        if (ppoll(&descriptor, 1, timed ? &timeout : nullptr, &waiting) > 0 &&
            (descriptor.revents & POLLIN) != 0) {
            decided = true;
            losers_deadline = now_ms() + LOSER_END_WAIT_MS;
        }
    }
}

// In the child for console `index`: the console becomes standard input, output and error,
// and the controlling terminal of a session of the child's own, so that Ctrl+C and a
// command's job control work there. The terminal the program was started on stays in its
// session, which holds it.
bool take_console(int index) {
    const ConsoleDevice& device = devices[index];
    bool own_terminal = false;
    for (int fd = 0; fd < 3 && !own_terminal; ++fd) {
        struct stat info;
        own_terminal = tcgetpgrp(fd) >= 0 && fstat(fd, &info) == 0 && info.st_rdev == device.number;
    }
    if (!own_terminal) {
        setsid();
    }
    // Non-blocking, as a serial line without carrier would hold the open.
    int fd = open(device.path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        report_unusable(device.path, std::strerror(errno));
        return false;
    }
    // Only a terminal is a console (/dev/zero and /dev/null are character devices too), and
    // not the master of a pseudo-terminal that /dev/ptmx makes anew: nobody is at it.
    unsigned pty_number = 0;
    const char* not_console = isatty(fd) != 1                         ? std::strerror(ENOTTY)
                              : ioctl(fd, TIOCGPTN, &pty_number) == 0 ? "it is the master of a new "
                                                                        "pseudo-terminal, which "
                                                                        "nobody is at"
                                                                      : nullptr;
    if (not_console != nullptr) {
        report_unusable(device.path, not_console);
        close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (!own_terminal) {
        // Fails when another session holds it; the menu works there all the same.
        ioctl(fd, TIOCSCTTY, 0);
    }
    for (int standard = 0; standard < 3; ++standard) {
        dup2(fd, standard);
    }
    // Started by an init, the menu may have no TERM for its commands: a virtual terminal is
    // the kernel's "linux", anything else taken as a serial terminal, as gettys do.
    if (std::getenv("TERM") == nullptr) {
        static char virtual_terminal[] = "TERM=linux";
        static char serial_terminal[] = "TERM=vt220";
        bool is_virtual = major(device.number) == 4 && minor(device.number) < 64;
        putenv(is_virtual ? virtual_terminal : serial_terminal);
    }
    if (fd > 2) {
        close(fd);
    }
    return true;
}

} // namespace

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

int find_consoles_in(const char* root, const char* list, ConsoleDevice out[CONSOLES_MAX]) {
    const char* lists[] = {list};
    return find_consoles_listed_in(root, lists, 1, out);
}

int find_consoles_listed_in(const char* root, const char* const* lists, int list_count,
                            ConsoleDevice out[CONSOLES_MAX]) {
    int count = 0;
    bool kernel_added = false;
    for (int i = 0; i < list_count; ++i) {
        if (lists[i] != nullptr) {
            add_named_consoles(root, lists[i], out, &count);
        } else if (!kernel_added) {
            kernel_added = true;
            add_kernel_consoles(root, out, &count);
        }
    }
    return count;
}

int find_consoles(const char* const* lists, int list_count, ConsoleDevice out[CONSOLES_MAX]) {
    return find_consoles_listed_in("", lists, list_count, out);
}

int serve_consoles(const ConsoleDevice* consoles, int count, bool hold_kernel_messages) {
    started_ms = now_ms();
    if (count <= 0) {
        std::exit(0);
    }
    device_count = count;
    for (int i = 0; i < count; ++i) {
        devices[i] = consoles[i];
    }
    void* page = mmap(nullptr, sizeof(SharedDecision), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED || pipe2(decision_pipe, O_CLOEXEC) != 0) {
        std::perror("morvane: cannot share a decision between consoles");
        std::exit(0);
    }
    shared = new (page) SharedDecision{};
    // Looked at here, so that a refusal is said once, where the program's errors go, and
    // each console's menu takes its lock in the directory judged.
    run_directory();
    sigset_t waiting;
    prepare_coordinator(&waiting);
    if (hold_kernel_messages) {
        kernel_messages_hold();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t coordinator = getpid();
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // The menu's own handlers come with console_init; until then a signal ends it
            // as it would any program.
            handle_ending_signals(SIG_DFL);
            signal(SIGCHLD, SIG_DFL);
            sigprocmask(SIG_SETMASK, &waiting, nullptr);
            // A coordinator that is killed (SIGKILL) cannot end its menus: they end by
            // themselves, each giving its terminal and the kernel's log level back.
            prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
            if (getppid() != coordinator) {
                raise(SIGTERM);
            }
            own_index = i;
            alone = false;
            // Another console's decision ends this menu's waits for a key at once.
            keyboard_wake_on(decision_pipe[0]);
            if (!take_console(i)) {
                _exit(0); // drops out; the others go on
            }
            return i;
        }
        children[i] = pid > 0 ? pid : 0;
        child_count = i + 1;
    }
    coordinate(waiting);
}

long consoles_started_ms() {
    return alone ? -1 : started_ms;
}

bool console_claim(int kind, int slot) {
    if (alone) {
        return true;
    }
    ConsoleDecision decision = {kind, slot, own_index};
    unsigned expected = 0;
    if (!shared->word.compare_exchange_strong(expected, pack(decision))) {
        return false;
    }
    char byte = 1;
    while (write(decision_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    if (kind == DECIDED_ENTRY) {
        alone = true; // the menu goes on here; the decision pipe stays readable for ever
        keyboard_wake_on(-1);
        // The others say where the choice was made and give their terminals back first; the
        // coordinator ends those that take too long, so this wait is bounded.
        long deadline = now_ms() + LOSER_END_WAIT_MS + CHILD_KILL_WAIT_MS;
        while (shared->others_ended.load() == 0 && now_ms() < deadline) {
            struct timespec pause = {0, 10 * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    return true;
}

bool console_decided_elsewhere(ConsoleDecision* decision) {
    if (alone) {
        return false;
    }
    unsigned word = shared->word.load();
    if (word == 0) {
        return false;
    }
    *decision = unpack(word);
    return decision->console != own_index;
}

const char* console_path(int index) {
    return index >= 0 && index < device_count ? devices[index].path : "";
}

bool own_terminal_name(char* out, std::size_t size) {
    if (size == 0) {
        return false;
    }
    if (own_index >= 0) {
        std::snprintf(out, size, "%s", devices[own_index].path);
        return true;
    }
    struct stat info;
    if (isatty(INPUT_FD) != 1 || fstat(INPUT_FD, &info) != 0) {
        return false;
    }
    // /dev/console, /dev/tty and /dev/tty0 are no terminal of their own: the kernel knows
    // the one they stand for now.
    unsigned number = 0;
    bool standing_for = info.st_rdev == makedev(5, 1) || info.st_rdev == makedev(5, 0) ||
                        info.st_rdev == makedev(4, 0);
    if (standing_for && ioctl(INPUT_FD, TIOCGDEV, &number) == 0 &&
        path_of_number("", major(number), minor(number), out, size)) {
        return true;
    }
    return ttyname_r(INPUT_FD, out, size) == 0;
}

bool console_shared() {
    return !alone;
}

namespace {

int lock_fd = -1;

} // namespace

bool terminal_lock() {
    struct stat info;
    if (fstat(INPUT_FD, &info) != 0 || !S_ISCHR(info.st_mode) || isatty(INPUT_FD) != 1) {
        return true;
    }
    if (lock_fd < 0) {
        char name[48];
        std::snprintf(name, sizeof name, "tty-%u-%u.lock", major(info.st_rdev),
                      minor(info.st_rdev));
        lock_fd = run_directory_open(name, O_RDWR | O_CREAT);
        if (lock_fd < 0) {
            return true; // no place for the lock (not root, no /run, refused): nothing to guard
        }
    }
    while (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
    return true;
}

void terminal_unlock() {
    if (lock_fd >= 0) {
        flock(lock_fd, LOCK_UN);
    }
}
