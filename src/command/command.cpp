// Running a command: a process group of its own with the terminal, its stops, its end.
#include "command/command.h"

#include "base/clock.h"
#include "base/signals.h"
#include "base/tty.h"
#include "terminal/hand_over.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a command that was passed SIGTERM or SIGHUP has to end before it is killed.
constexpr long COMMAND_END_WAIT_MS = 1000;

constexpr char STOPPED_ENDED_LINE[] =
    "The command was stopped and nobody can continue it here: it was ended.\n";
// How long that line stands before the menu is drawn over it.
constexpr std::uint32_t STOPPED_LINE_HOLD_MS = 2000;

// The running command's process and, when it has one of its own, its process group; the
// terminal handed to that group, or -1.
volatile sig_atomic_t command_pid = 0;
volatile sig_atomic_t command_group = 0;
volatile sig_atomic_t handed_terminal = -1;
// The wait status of the command as it was reaped when the menu ended it.
volatile sig_atomic_t ended_status = 0;

// What looks at the next command while it runs (watch_next_command), and how often.
CommandWatch (*command_watch)(pid_t pid, void* data) = nullptr;
void* command_watch_data = nullptr;
constexpr long COMMAND_WATCH_MS = 100;

// The standard descriptor that is the controlling terminal, with its foreground process
// group; -1 when none is.
int controlling_terminal(pid_t* foreground) {
    for (int fd = 0; fd < 3; ++fd) {
        pid_t group = tcgetpgrp(fd);
        if (group >= 0) {
            *foreground = group;
            return fd;
        }
    }
    return -1;
}

bool is_terminal_stop(int signal_number) {
    return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

// The processes below the menu, read from /proc without the C library's buffers, so that
// a signal handler may read them: the pid, parent and process group of each process.
struct ProcessRow {
    pid_t pid;
    pid_t parent;
    pid_t group;
    bool below; // the menu is among its ancestors
};
constexpr int PROCESS_ROWS_MAX = 16384;
constexpr int BELOW_MAX = 1024;
ProcessRow process_rows[PROCESS_ROWS_MAX];

// The decimal number at `*at`, moved past; -1 when there is none.
long read_number(const char** at, const char* end) {
    const char* p = *at;
    while (p < end && *p == ' ') {
        ++p;
    }
    bool negative = p < end && *p == '-';
    if (negative) {
        ++p;
    }
    long value = -1;
    while (p < end && *p >= '0' && *p <= '9') {
        value = (value < 0 ? 0 : value * 10) + (*p - '0');
        ++p;
    }
    *at = p;
    return negative && value >= 0 ? -value : value;
}

// Parent and group of `pid` from /proc/PID/stat; false for a process gone or a zombie.
bool read_process(const char* pid_text, ProcessRow* row) {
    char path[48];
    std::size_t length = std::strlen(pid_text);
    if (length > 20) {
        return false;
    }
    std::memcpy(path, "/proc/", 6);
    std::memcpy(path + 6, pid_text, length);
    std::memcpy(path + 6 + length, "/stat", 6);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    ssize_t got = read(fd, text, sizeof text);
    close(fd);
    if (got <= 0) {
        return false;
    }
    const char* end = text + got;
    // "pid (name) state ppid pgrp ...": the name may hold anything, the last ')' ends it.
    const char* close_paren = nullptr;
    for (const char* p = text; p < end; ++p) {
        if (*p == ')') {
            close_paren = p;
        }
    }
    if (close_paren == nullptr || close_paren + 3 >= end || close_paren[2] == 'Z') {
        return false;
    }
    const char* at = close_paren + 3;
    long parent = read_number(&at, end);
    long group = read_number(&at, end);
    if (parent < 0 || group < 0) {
        return false;
    }
    row->parent = static_cast<pid_t>(parent);
    row->group = static_cast<pid_t>(group);
    return true;
}

// Fills process_rows with every process of the system that is below the menu; returns how
// many rows there are (those below marked). Async-signal-safe.
int read_process_rows() {
    int directory = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return 0;
    }
    int count = 0;
    alignas(8) char entries[8192];
    for (;;) {
        ssize_t got = getdents64(directory, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const struct dirent64* entry =
                reinterpret_cast<const struct dirent64*>(entries + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '1' || name[0] > '9' || count >= PROCESS_ROWS_MAX) {
                continue;
            }
            ProcessRow row = {0, 0, 0, false};
            const char* at = name;
            row.pid = static_cast<pid_t>(read_number(&at, name + std::strlen(name)));
            if (row.pid > 0 && read_process(name, &row)) {
                process_rows[count++] = row;
            }
        }
    }
    close(directory);
    // Marked from the menu down, one generation a pass; the processes below are few, so a
    // parent is looked for among them alone.
    static pid_t below[BELOW_MAX];
    int below_count = 1;
    below[0] = getpid();
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < count; ++i) {
            ProcessRow& row = process_rows[i];
            if (row.below || row.pid == below[0]) {
                continue;
            }
            for (int j = 0; j < below_count; ++j) {
                if (below[j] == row.parent) {
                    row.below = true;
                    changed = true;
                    if (below_count < BELOW_MAX) {
                        below[below_count++] = row.pid;
                    }
                    break;
                }
            }
        }
    }
    return count;
}

// The parent of process `pid`, from /proc; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    char pid_text[24];
    std::snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(pid));
    ProcessRow row = {pid, 0, 0, false};
    return read_process(pid_text, &row) ? row.parent : 0;
}

// Whether a shell with job control stands above the menu, to continue it when it stops:
// the menu's group is a job that had the terminal at start-up, and above it, in the same
// session, is a process of another group that is neither init nor the one that adopted the
// menu when its parent went. At boot nobody does: the menu leads its session or is in its
// leader's group (a boot script, a menu per console), or its parent is init or gone.
bool job_control_above(int terminal) {
    if (terminal < 0 || signal_ignored(SIGTSTP)) {
        return false; // no terminal to stop for, or told never to stop
    }
    pid_t group = getpgrp();
    pid_t session = getsid(0);
    pid_t parent = getppid();
    if (group == session || group != found_foreground || parent <= 1 || parent != parent_at_start) {
        return false;
    }
    // A script between the shell and the menu shares the menu's group.
    for (int hops = 0; hops < 64; ++hops) {
        pid_t parent_group = getpgid(parent);
        if (parent_group < 0) {
            return false;
        }
        if (parent_group != group) {
            return parent != 1 && getsid(parent) == session;
        }
        parent = parent_of(parent);
        if (parent == 0) {
            return true; // no /proc: someone made the menu's group a job, as shells do
        }
        if (parent == 1) {
            return false;
        }
    }
    return false;
}

// Waits for the command to end, and gives its wait status. Returns false when it was
// stopped where nobody can continue it, and the menu ended it.
bool wait_for_command(pid_t pid, bool own_group, int terminal, int* ended) {
    for (;;) {
        int status = 0;
        int options = own_group ? WUNTRACED : 0;
        pid_t got = waitpid(pid, &status, command_watch != nullptr ? options | WNOHANG : options);
        if (got == 0) {
            CommandWatch said = command_watch(pid, command_watch_data);
            if (said == WATCH_END) {
                command_watch = nullptr;
                end_running_command(SIGTERM);
                *ended = ended_status;
                return true;
            }
            if (said == WATCH_DONE) {
                command_watch = nullptr;
            } else {
                pause_ms(COMMAND_WATCH_MS);
            }
            continue;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        if (!WIFSTOPPED(status)) {
            *ended = status;
            return true;
        }
        if (job_control_above(terminal)) {
            // The menu stops with it, as when they shared a group, and both go on together
            // when the shell continues the menu. The shell puts a mode of its own on the
            // terminal meanwhile: the command gets its own back, as a shell gives a job.
            struct termios command_mode;
            bool mode_kept = tcgetattr(terminal, &command_mode) == 0;
            give_terminal_to(terminal, getpgrp());
            kill(0, SIGTSTP);
            if (mode_kept) {
                set_terminal_mode(terminal, &command_mode);
            }
            give_terminal_to(terminal, pid);
            kill(-pid, SIGCONT);
            continue;
        }
        if (is_terminal_stop(WSTOPSIG(status))) {
            // Nobody does job control here: the stop is undone, as the kernel does for a
            // group that nobody could continue, and the command gets the terminal back if
            // something took it. A person's Ctrl+Z so frees a process of the command that
            // stopped while the shell between waits for it.
            if (terminal >= 0) {
                give_terminal_to(terminal, pid);
            }
            kill(-pid, SIGCONT);
            continue;
        }
        // Stopped for good (SIGSTOP: bash's suspend, kill -STOP $$): ended as a login shell
        // ends its stopped jobs when it exits, so that it never holds the boot.
        end_running_command(SIGHUP);
        *ended = ended_status;
        return false;
    }
}

// Waits up to `wait_ms` for the command and, with a group of its own, for all of its
// group and every other process below the menu to be gone. Async-signal-safe.
bool wait_for_end(pid_t pid, pid_t group, long wait_ms, bool* reaped) {
    long deadline = now_ms() + wait_ms;
    for (;;) {
        if (!*reaped) {
            int status = 0;
            pid_t got = waitpid(pid, &status, WNOHANG);
            *reaped = got == pid || (got < 0 && errno == ECHILD);
            if (got == pid) {
                ended_status = status;
            }
        }
        if (*reaped) {
            reap_adopted();
        }
        if (*reaped && (group == 0 || kill(-group, 0) != 0) && signal_descendants(0) == 0) {
            return true;
        }
        if (now_ms() >= deadline) {
            return false;
        }
        pause_ms(SHORT_PAUSE_MS);
    }
}

} // namespace

int signal_descendants(int signal_number) {
    int count = read_process_rows();
    pid_t own_group = getpgrp();
    int below = 0;
    for (int i = 0; i < count; ++i) {
        const ProcessRow& row = process_rows[i];
        if (!row.below) {
            continue;
        }
        ++below;
        if (signal_number != 0) {
            // Its whole group: a job-control shell's jobs are groups of their own.
            if (row.group > 0 && row.group != own_group) {
                kill(-row.group, signal_number);
            }
            kill(row.pid, signal_number);
        }
    }
    return below;
}

void reap_adopted() {
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}

void adopt_orphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void watch_next_command(CommandWatch (*watch)(pid_t pid, void* data), void* data) {
    command_watch = watch;
    command_watch_data = data;
}

int run_command(const char* command_line) {
    char shell[] = "sh";
    char option[] = "-c";
    char* arguments[] = {shell, option, const_cast<char*>(command_line), nullptr};
    return run_program("/bin/sh", arguments, nullptr, nullptr);
}

int run_program(const char* program, char* const arguments[], void (*in_child)(void*), void* data) {
    // What the menu printed goes before what the command prints, also into a log or pipe.
    output_settle();
    // What a command leaves behind when a process between them ends stays below the menu,
    // which can then end it with the command.
    adopt_orphans();
    pid_t foreground = -1;
    int terminal = controlling_terminal(&foreground);
    // The command gets a process group of its own, as a shell gives its jobs, so that a
    // signal passed on reaches all its processes; with it goes the terminal. Only when the
    // menu itself runs in the background does the command share the menu's group.
    bool own_group = terminal < 0 || foreground == getpgrp();
    int handed = own_group ? terminal : -1;

    // As system() does: the menu ignores Ctrl+C and Ctrl+\ while it waits.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved_interrupt;
    struct sigaction saved_quit;
    sigaction(SIGINT, &ignore, &saved_interrupt);
    sigaction(SIGQUIT, &ignore, &saved_quit);
    terminal_hand_over();
    // Ignored by whoever started the menu, SIGCHLD would have the command reaped unseen; the
    // command still gets it ignored.
    struct sigaction default_child;
    std::memset(&default_child, 0, sizeof default_child);
    default_child.sa_handler = SIG_DFL;
    sigemptyset(&default_child.sa_mask);
    struct sigaction saved_child;
    sigaction(SIGCHLD, &default_child, &saved_child);
    // Held until the command's pid is known, so that the handlers always see it.
    sigset_t held;
    sigset_t old_mask;
    sigemptyset(&held);
    add_ending_signals(&held);
    sigaddset(&held, SIGTTOU);
    sigprocmask(SIG_BLOCK, &held, &old_mask);
    pid_t pid = fork();
    if (pid == 0) {
        // Done on both sides, so that the command never reads the terminal before it has it.
        if (own_group) {
            setpgid(0, 0);
            if (handed >= 0) {
                tcsetpgrp(handed, getpid());
            }
        }
        terminal_found_mode_in_command(); // SIGTTOU still held: also from the background
        sigaction(SIGINT, &saved_interrupt, nullptr);
        sigaction(SIGQUIT, &saved_quit, nullptr);
        sigaction(SIGCHLD, &saved_child, nullptr);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        if (in_child != nullptr) {
            in_child(data);
        }
        execv(program, arguments);
        _exit(127);
    }
    if (pid > 0) {
        if (own_group) {
            setpgid(pid, pid);
            command_group = pid;
            if (handed >= 0) {
                tcsetpgrp(handed, pid);
                handed_terminal = handed;
            }
        }
        command_pid = pid;
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int status = COMMAND_NOT_STARTED;
    bool ended_by_itself = pid <= 0 || wait_for_command(pid, own_group, handed, &status);
    command_watch = nullptr;
    sigprocmask(SIG_BLOCK, &held, nullptr);
    reap_adopted();
    command_pid = 0;
    command_group = 0;
    handed_terminal = -1;
    if (handed >= 0) {
        give_terminal_to(handed, getpgrp());
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
    sigaction(SIGCHLD, &saved_child, nullptr);
    // Whatever the command left the terminal in, the menu gets its own mode back.
    terminal_take_back();
    screen_size_may_have_changed();
    if (!ended_by_itself) {
        write_all(STOPPED_ENDED_LINE, sizeof STOPPED_ENDED_LINE - 1);
        DosSleep(STOPPED_LINE_HOLD_MS);
    }
    return status;
}

void end_running_command(int signal_number) {
    pid_t pid = command_pid;
    if (pid <= 0) {
        return;
    }
    pid_t group = command_group;
    pid_t target = group > 0 ? -group : pid;
    kill(target, signal_number);
    kill(target, SIGCONT); // a stopped command gets it too
    // And every process below the menu, whatever group it moved to: the jobs of a shell
    // with job control, that shell itself, what a process between them left behind.
    signal_descendants(signal_number);
    signal_descendants(SIGCONT);
    bool reaped = false;
    if (!wait_for_end(pid, group, COMMAND_END_WAIT_MS, &reaped)) {
        // Nothing of the menu's may go on writing over whoever comes next on the terminal.
        kill(target, SIGKILL);
        signal_descendants(SIGKILL);
        wait_for_end(pid, group, COMMAND_END_WAIT_MS, &reaped);
    }
    command_pid = 0;
    command_group = 0;
    int terminal = handed_terminal;
    if (terminal >= 0) {
        handed_terminal = -1;
        give_terminal_to(terminal, getpgrp());
    }
}

void give_commands_a_terminal_type(bool virtual_terminal) {
    // Started by an init, the menu may have no TERM for its commands: a virtual terminal is
    // the kernel's "linux", anything else taken as a serial terminal, as gettys do.
    if (std::getenv("TERM") == nullptr) {
        static char virtual_type[] = "TERM=linux";
        static char serial_type[] = "TERM=vt220";
        putenv(virtual_terminal ? virtual_type : serial_type);
    }
}
