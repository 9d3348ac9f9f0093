#include "support/consoles.h"

#include "support/clock.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace {

TerminalOptions tty_options() {
    TerminalOptions options;
    options.program = "/usr/bin/tty";
    return options;
}

} // namespace

FreeTerminal::FreeTerminal() : terminal(tty_options()) {
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    path = terminal.row(0);
    EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
}

bool wait_all(const std::vector<Terminal*>& terminals, const std::function<bool()>& condition,
              int timeout_ms) {
    long long deadline = clock_ms() + timeout_ms;
    for (;;) {
        for (Terminal* terminal : terminals) {
            terminal->pump(0);
        }
        if (condition()) {
            return true;
        }
        if (clock_ms() >= deadline) {
            return false;
        }
        for (Terminal* terminal : terminals) {
            terminal->pump(5);
        }
    }
}
