// The countdown follows the window's size when the window is resized while the menu runs:
// it is cut at the new right edge, never wrapped onto the next row, and no longer cut once
// the window is wide enough again.
#include "support/menu_install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

constexpr int COUNTDOWN_COLUMN = 27;

std::string strip_right(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The countdown for `seconds` as a window `columns` wide shows it from column 27: some row
// holds it there, cut at the edge, and the row below does not start with the cut-off rest.
bool countdown_shown_cut(const Terminal& terminal, int rows, int seconds, int columns) {
    std::string text = countdown_text(seconds);
    std::size_t room = static_cast<std::size_t>(columns - COUNTDOWN_COLUMN);
    std::string shown = strip_right(text.substr(0, room));
    std::string rest = room < text.size() ? text.substr(room) : "";
    for (int row = 0; row < rows; ++row) {
        std::string line = terminal.row(row);
        if (line.size() > COUNTDOWN_COLUMN && line.substr(COUNTDOWN_COLUMN) == shown) {
            return rest.empty() || row + 1 >= rows || terminal.row(row + 1).rfind(rest, 0) != 0;
        }
    }
    return false;
}

struct Resize {
    const char* name;
    int columns_before;
    int columns_after;
    bool winch_ignored; // the program was started with SIGWINCH ignored
};

std::ostream& operator<<(std::ostream& out, const Resize& r) {
    return out << r.name;
}

class WindowResized : public testing::TestWithParam<Resize> {};

TEST_P(WindowResized, CountdownIsCutByTheNewWidth) {
    const Resize& resize = GetParam();
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.options();
    options.columns = resize.columns_before;
    if (resize.winch_ignored) {
        options.ignored_signals.push_back(SIGWINCH);
    }
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_until(
        [&] { return countdown_shown_cut(terminal, options.rows, 30, resize.columns_before); },
        5000))
        << terminal.screen();
    terminal.resize(options.rows, resize.columns_after);
    // 29 comes a second after 30: written after the resize, whenever the resize landed.
    EXPECT_TRUE(terminal.wait_until(
        [&] { return countdown_shown_cut(terminal, options.rows, 29, resize.columns_after); },
        5000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

INSTANTIATE_TEST_SUITE_P(Widths, WindowResized,
                         testing::Values(Resize{"narrower", 80, 50, false},
                                         Resize{"wider", 40, 80, false},
                                         Resize{"narrower_winch_ignored", 80, 50, true}));

// A person dragging the window's edge: a stream of resizes, each a SIGWINCH to the menu,
// never cuts the countdown's passes short.
TEST(WindowResized, StreamOfResizesDoesNotEndTheCountdownEarly) {
    MenuInstall install("Timeout=3\n");
    auto start = std::chrono::steady_clock::now();
    TerminalOptions options = install.options();
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(3), 5000)) << terminal.screen();
    int resizes = 0;
    while (terminal.running()) {
        terminal.resize(options.rows, 60 + resizes % 21);
        ++resizes;
        terminal.pump(5);
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(1000)));
    EXPECT_GT(resizes, 100);
    // 30 passes of at least 100 ms each.
    EXPECT_GE(took, std::chrono::milliseconds(3000)) << resizes << " resizes";
    EXPECT_LT(took, std::chrono::milliseconds(10000));
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"))
        << terminal.screen();
}

// A shell with job control takes the terminal's foreground for itself, so a resize while it
// runs sends SIGWINCH to the shell and not to the menu; the menu must see the new size anyway.
TEST(WindowResized, DuringACommandThatOwnedTheTerminal) {
    // The job that says it is ready already holds the foreground (bash hands it over before
    // the job starts; its builtins would run in the menu's own process group). The "true"
    // keeps bash from exec'ing the job, so that it takes the foreground back before it ends.
    MenuInstall install(
        "Menu2=Shell!bash --norc --noprofile -ic \"sh -c 'echo shell-ready; read line'; true\"\n"
        "Timeout=30\n");
    TerminalOptions options = install.options();
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_for_text("shell-ready", 10000)) << terminal.screen();
    terminal.resize(options.rows, 50);
    terminal.send("\r");
    // The redraw clears the shell's text away; the countdown comes back after it.
    EXPECT_TRUE(terminal.wait_until(
        [&] {
            return !terminal.screen_contains("shell-ready") &&
                   countdown_shown_cut(terminal, options.rows, 30, 50);
        },
        10000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// While the menu is stopped with Ctrl+Z the resize goes to the shell that has the terminal;
// continued with `fg`, the menu must see the new size anyway.
TEST(WindowResized, WhileStoppedFromAShell) {
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.shell_options();
    Terminal terminal(options);
    ASSERT_TRUE(install.start_from_shell(terminal, 29)) << terminal.screen();
    terminal.send("\x1a"); // Ctrl+Z
    ASSERT_TRUE(terminal.wait_for_text("Stopped", 5000)) << terminal.screen();
    terminal.resize(options.rows, 50);
    terminal.send("fg\n");
    // 29 or 28 may stand from before the stop, cut by the emulator alone; 27 and below are
    // written after `fg`.
    EXPECT_TRUE(terminal.wait_until(
        [&] {
            for (int seconds = 27; seconds >= 20; --seconds) {
                if (countdown_shown_cut(terminal, options.rows, seconds, 50)) {
                    return true;
                }
            }
            return false;
        },
        10000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    terminal.send("exit\n");
    EXPECT_TRUE(terminal.wait_exit(5000).has_value());
}

} // namespace
