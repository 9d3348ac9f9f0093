// Output the terminal does not take (Scroll Lock, flow control, a reader that stopped)
// never holds the menu up, and standard output goes out line by line wherever it goes.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(HeldOutput, CtrlSAndCtrlQAreKeysThatBeepAndTheCountdownGoesOn) {
    MenuInstall install("Timeout=4\n");
    auto start = Clock::now();
    Terminal terminal(install.options());
    ASSERT_NE(terminal.initial_mode().c_iflag & IXON, 0u); // the found mode has flow control
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(4), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.mode().c_iflag & IXON, 0u);
    terminal.send("\x13"); // Ctrl+S
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 3000));
    // Output still flows: the next seconds come.
    EXPECT_TRUE(terminal.wait_for_text(countdown_text(2), 4000)) << terminal.screen();
    terminal.send("\x11"); // Ctrl+Q
    EXPECT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 3000));
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(6000)));
    EXPECT_LT(seconds_since(start), 4 + 2);
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"));
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

struct HeldEnd {
    const char* name;
    int timeout;
    std::string keys; // typed while output is held; none: the countdown ends it
};

std::ostream& operator<<(std::ostream& out, const HeldEnd& h) {
    return out << h.name;
}

class HeldOutputEnd : public testing::TestWithParam<HeldEnd> {};

TEST_P(HeldOutputEnd, EndsInTimeWithTheTerminalAsFoundAndNothingWrittenLater) {
    const HeldEnd& end = GetParam();
    MenuInstall install("Timeout=" + std::to_string(end.timeout) + "\n");
    auto start = Clock::now();
    Terminal terminal(install.options());
    int found_flags = terminal.file_status_flags();
    ASSERT_TRUE(terminal.wait_for_text("Seconds until automatic startup", 5000))
        << terminal.screen();
    terminal.pump(150);
    // The menu keeps the shared open file description as it was: blocking.
    EXPECT_EQ(terminal.file_status_flags(), found_flags);
    EXPECT_EQ(found_flags & O_NONBLOCK, 0);

    terminal.hold_output(true);
    terminal.pump(100); // what was written before the hold
    std::string before = terminal.screen();
    auto held_at = Clock::now();
    if (!end.keys.empty()) {
        terminal.pump(700); // several countdown passes against held output
        terminal.send(end.keys);
    }
    auto status = terminal.wait_exit(end.keys.empty() ? (end.timeout + 2) * 1000 : 3000);
    // The exit is not held either; nothing is left to block on.
    ASSERT_TRUE(exited_with_zero(status)) << "still running " << seconds_since(held_at) << " s";
    if (end.keys.empty()) {
        EXPECT_LT(seconds_since(start), end.timeout + 2);
    }
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
    EXPECT_EQ(terminal.file_status_flags(), found_flags);

    // Released afterwards: nothing the menu could not write comes out late or out of place.
    terminal.hold_output(false);
    terminal.pump(300);
    std::string after = terminal.screen();
    std::regex prompt_row(
        "\\s*Enter your choice: \\(\\s*\\d+ Seconds until automatic startup\\.\\.\\.\\)");
    std::istringstream before_rows(before);
    std::istringstream after_rows(after);
    std::string before_row;
    std::string after_row;
    int prompts = 0;
    while (std::getline(before_rows, before_row) && std::getline(after_rows, after_row)) {
        if (before_row.find("Enter your choice:") != std::string::npos) {
            ++prompts;
            EXPECT_TRUE(std::regex_match(after_row, prompt_row)) << after;
        } else {
            EXPECT_EQ(after_row, before_row) << after;
        }
    }
    EXPECT_EQ(prompts, 1) << before;
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldOutputEnd,
                         testing::Values(HeldEnd{"timeout", 2, ""}, HeldEnd{"escape", 30, "\x1b"},
                                         HeldEnd{"zero", 30, "0"}));

// Held output costs the countdown no more than half a second in all: not per key typed
// while held, not per command chosen while held, and not when held before anything is drawn.
struct HeldTimeout {
    const char* name;
    bool from_start;               // held as the program starts
    std::vector<std::string> keys; // typed while held, a few passes apart
    bool command;                  // entry 2 chosen while held: the countdown starts again
};

std::ostream& operator<<(std::ostream& out, const HeldTimeout& h) {
    return out << h.name;
}

class HeldOutputTimeout : public testing::TestWithParam<HeldTimeout> {};

TEST_P(HeldOutputTimeout, EndsWithinItsTimeAndHalfASecond) {
    const HeldTimeout& held = GetParam();
    const int timeout = 2;
    MenuInstall install("Menu2=Mark!touch ran\nTimeout=" + std::to_string(timeout) + "\n");
    auto start = Clock::now();
    Terminal terminal(install.options());
    if (held.from_start) {
        terminal.hold_output(true);
    } else {
        ASSERT_TRUE(terminal.wait_for_text("Seconds until automatic startup", 5000))
            << terminal.screen();
        terminal.pump(150);
        terminal.hold_output(true);
    }
    for (const std::string& key : held.keys) {
        terminal.pump(300);
        terminal.send(key);
    }
    if (held.command) {
        terminal.pump(300);
        terminal.send("2");
        // The countdown starts again with the menu drawn after the command.
        ASSERT_TRUE(terminal.wait_until(
            [&] { return std::filesystem::exists(install.dir.file("ran")); }, 3000));
        start = Clock::now();
    }
    while (terminal.running() && seconds_since(start) < timeout + 3) {
        terminal.pump(5);
    }
    double took = seconds_since(start);
    ASSERT_TRUE(exited_with_zero(terminal.wait_exit(1000)))
        << "still running after " << took << " s";
    EXPECT_GE(took, timeout);
    EXPECT_LT(took, timeout + 0.5);
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
    terminal.hold_output(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldOutputTimeout,
    testing::Values(HeldTimeout{"held_from_start", true, {}, false},
                    // Four beeps: the Up key gives two.
                    HeldTimeout{"keys_while_held", false, {"x", "\x1b[A", "5"}, false},
                    HeldTimeout{"command_while_held", false, {}, true},
                    HeldTimeout{"held_from_start_keys_and_command", true, {"x", "\x13"}, true}));

TEST(HeldOutput, ReleasedOutputFlowsAgainWithTheCursorInItsPlace) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(29), 5000)) << terminal.screen();
    terminal.pump(150);
    VTermPos before = terminal.cursor();
    terminal.hold_output(true);
    terminal.pump(500);
    terminal.send("x"); // a beep and a cursor move while held
    terminal.pump(1200);
    terminal.hold_output(false);
    // The countdown comes back where it stands, and the cursor is where the menu left it.
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(26), 4000)) << terminal.screen();
    terminal.pump(150);
    VTermPos after = terminal.cursor();
    EXPECT_EQ(after.row, before.row);
    EXPECT_EQ(after.col, before.col);
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 3000)) << terminal.screen();
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(3000)));
}

// Whether the terminal on the standard output of `pid` has room for output now, asked
// through a description of its own, so that nothing is written to it.
bool output_has_room(pid_t pid) {
    int fd = open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(),
                  O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    struct pollfd descriptor = {fd, POLLOUT, 0};
    bool room = poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLOUT) != 0;
    close(fd);
    return room;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A terminal that stopped reading (an emulator that hangs) fills up while the menu draws; the
// write that meets the full terminal is taken only in part. A command chosen then writes
// next: the rest of that write, written after the command's output, would land amid it.
TEST(HeldOutput, WriteTakenInPartBeforeACommandNeverFollowsItsOutput) {
    // Tabs in the titles: the terminal takes a line in pieces between them, so the write
    // that meets the full terminal is nearly always taken in part.
    std::string title;
    while (title.size() + 2 <= 79) {
        title += "x\t";
    }
    std::string ini;
    for (int n = 2; n <= 8; ++n) {
        ini += "Menu" + std::to_string(n) + "=" + title + "!true\n";
    }
    ini += "Menu9=Say!touch said; echo COMMAND-OUTPUT-MARK\nTimeout=60\n";
    const std::string mark = "COMMAND-OUTPUT-MARK\r\n";
    const std::string clear = "\x1b[H\x1b[2J";
    bool taken_in_part = false;
    for (int attempt = 1; attempt <= 3 && !taken_in_part; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        MenuInstall install(ini);
        TerminalOptions options = install.options();
        // Without echo, so that keys typed while a command runs add nothing to the output.
        options.program = "/bin/sh";
        options.arguments = {"sh", "-c", "stty -echo; exec \"$0\"", install.program};
        Terminal terminal(options);
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(60), 5000)) << terminal.screen();
        // From here on the terminal reads nothing: each redraw (entry 2) fills it further.
        int redraws = 0;
        for (int full_ms = 0; full_ms < 600 && redraws < 300;) {
            if (output_has_room(terminal.pid())) {
                terminal.send("2");
                ++redraws;
                full_ms = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            } else {
                full_ms += 50;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_LT(redraws, 300) << "the terminal's output never filled up";
        terminal.send("9");
        auto said = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(install.dir.file("said"))) {
            ASSERT_LT(std::chrono::steady_clock::now(), said) << "entry 9 never ran";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The terminal reads again: all that it took comes out, the command's output, and
        // the menu drawn after the command.
        ASSERT_TRUE(terminal.wait_until(
            [&] {
                std::size_t at = terminal.transcript().find(mark);
                return at != std::string::npos &&
                       terminal.transcript().find(clear, at) != std::string::npos;
            },
            10000))
            << terminal.screen();
        const std::string& text = terminal.transcript();
        std::size_t at = text.find(mark);
        std::string before = text.substr(0, at);
        // Each of the menu's writes ends with a line feed, a clear, or a countdown's cursor
        // restore: output that ends otherwise is a write taken in part.
        taken_in_part = !ends_with(before, "\n") && !ends_with(before, clear) &&
                        !ends_with(before, "\x1b"
                                           "8");
        std::string after = text.substr(at + mark.size(), text.find(clear, at) - at - mark.size());
        EXPECT_EQ(after, "") << "taken in part: " << taken_in_part
                             << ", written before the command: "
                             << testing::PrintToString(
                                    before.substr(before.size() > 40 ? before.size() - 40 : 0));
        terminal.send("0");
        EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    }
    EXPECT_TRUE(taken_in_part) << "no write was taken in part in 3 attempts";
}

struct Capture {
    const char* name;
    const char* redirect; // how the program's standard output reaches the log
};

std::ostream& operator<<(std::ostream& out, const Capture& c) {
    return out << c.name;
}

class CapturedOutput : public testing::TestWithParam<Capture> {};

TEST_P(CapturedOutput, MenuShowsAsItGoesAndACommandsOutputComesAfterIt) {
    MenuInstall install("Menu2=Say!echo COMMAND-SAYS-HELLO\nTimeout=30\n");
    std::string log = install.dir.file("log");
    TerminalOptions options = install.options();
    options.program = "/bin/sh";
    options.arguments = {"sh", "-c",
                         "'" + install.program + "' " + GetParam().redirect + " '" + log + "'"};
    Terminal terminal(options);
    // Long before the countdown ends, the log holds the whole menu.
    ASSERT_TRUE(terminal.wait_until(
        [&] { return read_file(log).find("Enter your choice:") != std::string::npos; }, 5000))
        << read_file(log);
    EXPECT_TRUE(terminal.running());
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            std::string text = read_file(log);
            std::size_t said = text.find("COMMAND-SAYS-HELLO");
            return said != std::string::npos &&
                   text.find("Enter your choice:", said) != std::string::npos;
        },
        5000))
        << read_file(log);
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    std::string text = read_file(log);
    std::size_t first_menu = text.find("Enter your choice:");
    std::size_t said = text.find("COMMAND-SAYS-HELLO");
    std::size_t second_menu = text.find("Enter your choice:", first_menu + 1);
    std::size_t end = text.find("Exit OS/2 Morvane");
    EXPECT_LT(first_menu, said) << text;
    EXPECT_LT(said, second_menu) << text;
    EXPECT_LT(second_menu, end) << text;
    EXPECT_NE(end, std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Logs, CapturedOutput,
                         testing::Values(Capture{"pipe_to_tee", "| tee"}, Capture{"file", ">"}));

} // namespace
