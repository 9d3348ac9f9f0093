// Several consoles: which terminals they are, one menu process on each, and the one
// decision they share. The first decisive key on any console claims the decision; the
// others see it at once and end.
#include "consoles/consoles.h"
#include "consoles/consoles_internal.h"

#include "base/clock.h"
#include "base/report.h"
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
    decision.kind = static_cast<DecisionKind>(word & 0xffu);
    decision.slot = static_cast<int>((word >> 8) & 0xffu);
    decision.console = static_cast<int>(word >> 16) - 1;
    return decision;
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
        pause_ms(SHORT_PAUSE_MS);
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
    add_ending_signals(&held);
    sigprocmask(SIG_BLOCK, &held, waiting);
    set_handler(SIGCHLD, on_child_end);
    handle_ending_signals(on_coordinator_signal);
}

// Returns the status the starting process ends with once every menu has ended.
int coordinate(sigset_t waiting) {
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
            set_handler(signal_number, SIG_DFL);
            sigprocmask(SIG_SETMASK, &waiting, nullptr);
            raise(signal_number);
            return 128 + signal_number;
        }
        int running = reap_children();
        if (running == 0) {
            kernel_messages_restore();
            return 0;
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
    // The kernel's virtual terminals are tty1 to tty63; anything else is taken for a serial
    // line.
    give_commands_a_terminal_type(major(device.number) == 4 && minor(device.number) < 64);
    if (fd > 2) {
        close(fd);
    }
    return true;
}

} // namespace

bool serve_consoles(const ConsoleDevice* consoles, int count, bool hold_kernel_messages, int* index,
                    int* status) {
    started_ms = now_ms();
    *status = 0;
    if (count <= 0) {
        return false;
    }
    device_count = count;
    for (int i = 0; i < count; ++i) {
        devices[i] = consoles[i];
    }
    void* page = mmap(nullptr, sizeof(SharedDecision), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED || pipe2(decision_pipe, O_CLOEXEC) != 0) {
        tell_problem("cannot share a decision between consoles: %s", std::strerror(errno));
        return false;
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
            set_handler(SIGCHLD, SIG_DFL);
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
                return false; // drops out; the others go on
            }
            *index = i;
            return true;
        }
        children[i] = pid > 0 ? pid : 0;
        child_count = i + 1;
    }
    *status = coordinate(waiting);
    return false;
}

long consoles_started_ms() {
    return alone ? -1 : started_ms;
}

bool console_claim(DecisionKind kind, int slot) {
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
            pause_ms(SHORT_PAUSE_MS);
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
