// The way out, regular or by a signal.
#include "menu/way_out.h"

#include "base/signals.h"
#include "command/command.h"
#include "consoles/kernel_log.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// How long the last lines may take to leave: a line held by flow control must not hold
// the boot.
constexpr long OUTPUT_DRAIN_WAIT_MS = 1000;

} // namespace

void console_exit(int status) {
    output_drain(OUTPUT_DRAIN_WAIT_MS);
    std::exit(status);
}

void on_ending_signal(int signal_number) {
    int saved_errno = errno;
    kernel_messages_restore();
    // As a shell does for its jobs: the command is not left running on the terminal.
    // SIGTERM and SIGHUP are passed on as they came; whatever else ends the menu (a crash,
    // SIGUSR1, SIGALRM) asks the command to end with SIGTERM, which every program takes as
    // that, where many take SIGHUP as "read your settings again". Nothing when no command
    // runs.
    end_running_command(signal_number == SIGHUP ? SIGHUP : SIGTERM);
    terminal_restore_found();
    set_handler(signal_number, SIG_DFL);
    // Delivered with the default action as soon as the handler returns.
    raise(signal_number);
    errno = saved_errno;
}
