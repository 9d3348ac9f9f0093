// The terminal's mode: the menu's key-at-a-time mode, the mode found at start-up, and the
// signals on whose way out or back the mode changes.
#include "base/signals.h"
#include "base/tty.h"
#include "terminal/terminal_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

bool input_is_terminal = false;
bool output_is_terminal = false;
bool enter_arrives_as_line_feed = false;
pid_t parent_at_start = 0;
pid_t found_foreground = -1;

namespace {

struct termios original_mode;
struct termios menu_mode;
volatile sig_atomic_t mode_saved = 0;
// While a command runs the terminal is the command's; stop and continue leave it alone.
volatile sig_atomic_t command_running = 0;

// File status flags (O_NONBLOCK and the like) of the standard descriptors as found: a
// command may change them on the open file description it shares with us.
constexpr int STANDARD_FDS = 3;
int found_flags[STANDARD_FDS] = {-1, -1, -1};

// The alternate stack the ending signals are handled on: a crash from a stack overflow
// still restores the terminal and ends a running command.
alignas(16) char signal_stack[64 * 1024];

bool set_mode(const struct termios* mode) {
    return set_terminal_mode(INPUT_FD, mode);
}

// Sets `mode` whoever holds the foreground: a process a command left behind may have taken
// it, and tcsetattr from the background would then stop the menu or, where nobody could
// continue it, fail with EIO. The foreground is taken back first, since whoever reads the
// terminal after the menu needs it too, and SIGTTOU is held. Async-signal-safe.
bool set_mode_firmly(const struct termios* mode) {
    sigset_t old_mask;
    hold_terminal_stop(&old_mask);
    foreground_back();
    bool set = set_mode(mode);
    if (!set) {
        foreground_back();
        set = set_mode(mode);
    }
    release_terminal_stop(&old_mask);
    return set;
}

void restore_mode() {
    if (mode_saved) {
        set_mode_firmly(&original_mode);
    }
}

void restore_flags() {
    for (int fd = 0; fd < STANDARD_FDS; ++fd) {
        int flags = found_flags[fd] >= 0 ? fcntl(fd, F_GETFL) : -1;
        if (flags >= 0 && flags != found_flags[fd]) {
            fcntl(fd, F_SETFL, found_flags[fd]);
        }
    }
}

// SIGTTOU is not held here: a menu continued in the background (bg) stops again, and its
// shell shows it stopped for the terminal, rather than the menu changing the mode under
// whoever is in the foreground.
void take_menu_mode_back() {
    if (mode_saved && !command_running) {
        set_mode(&menu_mode);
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
    // While stopped, a resize went to the shell that had the terminal.
    screen_size_may_have_changed();
    errno = saved_errno;
}

void install_signal_handlers(void (*on_ending_signal)(int)) {
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    sigaltstack(&stack, nullptr);
    sigset_t none;
    sigemptyset(&none);
    handle_unless_ignored(SIGTSTP, on_stop, &none);
    handle_unless_ignored(SIGCONT, on_continue, &none);
    handle_ending_signals(on_ending_signal);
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

} // namespace

void console_init(void (*on_ending_signal)(int)) {
    fill_standard_descriptor(0, O_RDONLY);
    fill_standard_descriptor(1, O_WRONLY);
    fill_standard_descriptor(2, O_WRONLY);
    for (int fd = 0; fd < STANDARD_FDS; ++fd) {
        found_flags[fd] = fcntl(fd, F_GETFL);
    }
    input_is_terminal = isatty(INPUT_FD) == 1;
    output_is_terminal = isatty(OUTPUT_FD) == 1;
    parent_at_start = getppid();
    found_foreground = tcgetpgrp(INPUT_FD);
    output_init();
    if (output_is_terminal) {
        screen_watch_size();
    }
    if (input_is_terminal && tcgetattr(INPUT_FD, &original_mode) == 0) {
        menu_mode = original_mode;
        menu_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
        // Without IXON, Ctrl+S and Ctrl+Q are keys like any other and cannot stop output.
        menu_mode.c_iflag &= static_cast<tcflag_t>(~IXON);
        // Input translation stays as found: keys typed ahead for a command or for whoever
        // reads after the menu arrive as that reader's mode would have them (Enter as the
        // end of a line). The keyboard gives Enter's own code back.
        enter_arrives_as_line_feed =
            (original_mode.c_iflag & ICRNL) != 0 && (original_mode.c_iflag & IGNCR) == 0;
        menu_mode.c_cc[VMIN] = 1;
        menu_mode.c_cc[VTIME] = 0;
        mode_saved = 1;
    }
    // Before the mode changes, so that no signal can leave the menu's mode behind.
    install_signal_handlers(on_ending_signal);
    if (mode_saved) {
        std::atexit(console_restore);
        // TCSANOW: keys typed before we were ready stay in the input.
        set_mode(&menu_mode);
    }
}

void console_restore() {
    restore_mode();
}

void terminal_hand_over() {
    command_running = 1;
}

void terminal_found_mode_in_command() {
    // Not set_mode_firmly: the foreground is the command's now and stays so.
    if (mode_saved) {
        set_mode(&original_mode);
    }
}

void terminal_take_back() {
    restore_flags();
    command_running = 0;
    if (mode_saved) {
        set_mode_firmly(&menu_mode);
    }
}

void terminal_restore_found() {
    restore_flags();
    restore_mode();
}

void foreground_back() {
    if (found_foreground <= 0) {
        return;
    }
    pid_t now = tcgetpgrp(INPUT_FD);
    if (now < 0 || now == found_foreground) {
        return; // hung up, or as found
    }
    // The group that had it may be gone (the menu itself was started as its last process).
    if (!give_terminal_to(INPUT_FD, found_foreground)) {
        give_terminal_to(INPUT_FD, getpgrp());
    }
}
