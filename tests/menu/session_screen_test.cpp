// The menu session as a person at the terminal sees it.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

const std::string TAB = "        ";
const std::string BANNER = TAB + "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string SEPARATOR = TAB + std::string(66, '_');
const std::string EXIT_LINE = TAB + "0) Exit Immediately and continue boot process";
const std::string PROMPT = TAB + "Enter your choice:";

// Rows of the menu with `entries` entry lines below the banner.
int prompt_row(int entries) {
    return 8 + entries;
}

TEST(MenuScreen, RowsAsDrawn) {
    MenuInstall install("Menu7=Seven!true\nMenu3=Three!true\nMenu1=Hidden!true\nTimeout=9\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(9), 5000)) << terminal.screen();

    std::vector<std::string> expected = {"",
                                         BANNER,
                                         SEPARATOR,
                                         "",
                                         "",
                                         TAB + "1) OS/2 Shell",
                                         TAB + "3) Three",
                                         TAB + "7) Seven",
                                         "",
                                         EXIT_LINE,
                                         "",
                                         PROMPT + " " + countdown_text(9),
                                         ""};
    for (int row = 0; row < static_cast<int>(expected.size()); ++row) {
        EXPECT_EQ(terminal.row(row), expected[static_cast<std::size_t>(row)]) << "row " << row;
    }
    // The countdown stands from column 27 of the prompt's row; the cursor below the prompt.
    EXPECT_EQ(terminal.row(prompt_row(3)).substr(27), countdown_text(9));
    EXPECT_EQ(terminal.cursor().row, prompt_row(3) + 1);
    EXPECT_EQ(terminal.cursor().col, 0);
    EXPECT_EQ(terminal.bells(), 0);
    EXPECT_FALSE(terminal.screen_contains("Hidden"));
}

TEST(MenuScreen, WithoutEntriesOnlyTheShellIsListed) {
    MenuInstall install("Timeout=9\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(9), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(5), TAB + "1) OS/2 Shell");
    EXPECT_EQ(terminal.row(6), "");
    EXPECT_EQ(terminal.row(7), EXIT_LINE);
    EXPECT_EQ(terminal.row(prompt_row(1)), PROMPT + " " + countdown_text(9));
}

TEST(MenuScreen, NarrowTerminalWrapsLinesAndCutsTheCountdownAtTheEdge) {
    MenuInstall install("Timeout=9\n");
    TerminalOptions options = install.options();
    options.columns = 50;
    Terminal terminal(options);
    // Banner, separator and the "0)" line each take two rows of 50 columns.
    const int row = prompt_row(1) + 3;
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.row(row).size() > PROMPT.size(); }, 5000))
        << terminal.screen();
    EXPECT_EQ(terminal.row(row), PROMPT + " " + countdown_text(9).substr(0, 50 - 27));
    EXPECT_EQ(terminal.row(row + 1), ""); // nothing ran over onto the next row
    EXPECT_EQ(terminal.cursor().row, row + 1);
    EXPECT_EQ(terminal.cursor().col, 0);
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.row(row + 2), "Exit OS/2 Morvane");
}

TEST(Countdown, CountsStartedSecondsDownInPlaceThenEnds) {
    MenuInstall install("Timeout=3\n");
    auto start = std::chrono::steady_clock::now();
    Terminal terminal(install.options());
    std::vector<int> seen;
    const int row = prompt_row(1);
    while (terminal.running()) {
        terminal.pump(20);
        std::string text = terminal.row(row);
        for (int seconds = 1; seconds <= 3; ++seconds) {
            if (text == PROMPT + " " + countdown_text(seconds) &&
                (seen.empty() || seen.back() != seconds)) {
                seen.push_back(seconds);
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    auto took = std::chrono::steady_clock::now() - start;
    auto status = terminal.wait_exit(1000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    // 30 passes of at least 100 ms each.
    EXPECT_GE(took, std::chrono::milliseconds(3000));
    EXPECT_LT(took, std::chrono::milliseconds(10000));
    EXPECT_EQ(terminal.row(row + 2), "Timeout reached - Exit OS/2 Morvane");
    EXPECT_EQ(terminal.bells(), 0);
}

TEST(Countdown, ZeroEndsAtOnceWithoutCounting) {
    MenuInstall install("Timeout=0\n");
    Terminal terminal(install.options());
    auto status = terminal.wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_EQ(terminal.row(prompt_row(1)), PROMPT);
    EXPECT_EQ(terminal.row(prompt_row(1) + 2), "Timeout reached - Exit OS/2 Morvane");
}

TEST(Countdown, WrappedTimeoutsCountWhatTheyWrapTo) {
    {
        // 6554 seconds are 65540 tenths, which wraps to 4: one second shown, then the end.
        MenuInstall install("Timeout=6554\n");
        Terminal terminal(install.options());
        auto status = terminal.wait_exit(5000);
        EXPECT_TRUE(exited_with_zero(status));
        EXPECT_EQ(terminal.row(prompt_row(1)), PROMPT + " " + countdown_text(1));
    }
    {
        // -1 gives 65526 tenths: the count is four digits wide.
        MenuInstall install("Timeout=-1\n");
        Terminal terminal(install.options());
        ASSERT_TRUE(terminal.wait_for_text("(6553 Seconds until automatic startup...)", 5000))
            << terminal.screen();
        EXPECT_EQ(terminal.row(prompt_row(1)).substr(27),
                  "(6553 Seconds until automatic startup...)");
        terminal.send("0");
        EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    }
}

class EndKey : public testing::TestWithParam<std::string> {};

TEST_P(EndKey, EndsWithTheExitMessage) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send(GetParam());
    auto status = terminal.wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_EQ(terminal.row(prompt_row(1) + 2), "Exit OS/2 Morvane");
    EXPECT_FALSE(terminal.screen_contains("Timeout reached"));
    EXPECT_EQ(terminal.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(ZeroAndEscape, EndKey, testing::Values("0", "\x1b"));

TEST(Beep, KeyWithoutCommandBeepsAndPutsTheCursorBack) {
    // Entry 4 is shown but has no command; 5 is not in the INI at all. A title without
    // "!" keeps its line feed, which adds an empty row below it.
    MenuInstall install("Menu4=Shown only\nTimeout=30\n");
    Terminal terminal(install.options());
    const int row = prompt_row(3);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    for (const char* key : {"4", "5", "x", "\r"}) {
        int bells = terminal.bells();
        terminal.send(key);
        ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == bells + 1; }, 3000))
            << "key " << key;
        terminal.pump(150);
        EXPECT_EQ(terminal.cursor().row, row + 1) << "key " << key;
        EXPECT_EQ(terminal.cursor().col, 0);
    }
    EXPECT_TRUE(terminal.running());
    // A beep does not restart the countdown.
    EXPECT_TRUE(terminal.wait_for_text(countdown_text(29), 3000));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.bells(), 4);
}

TEST(ExtendedKey, UpBeepsTwiceAndNeverEnds) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("\x1b[A");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 3000));
    terminal.pump(400);
    EXPECT_EQ(terminal.bells(), 2);
    EXPECT_TRUE(terminal.running());
    EXPECT_FALSE(terminal.screen_contains("Exit OS/2 Morvane"));
    terminal.send("\x1b[24~"); // F12 is two codes too
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 4; }, 3000));
    terminal.send("\x1b[Z"); // a sequence we do not know: one beep, never Escape
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 5; }, 3000));
    terminal.pump(400);
    EXPECT_EQ(terminal.bells(), 5);
    EXPECT_TRUE(terminal.running());
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// A stand-in shell that leaves a mark and tells whether it had the terminal.
std::string stand_in_shell(const TempDir& dir) {
    std::string script = dir.file("shell.sh");
    write_file(script,
               "#!/bin/sh\n"
               "if [ -t 0 ] && [ -t 1 ]; then echo tty >> '" +
                   dir.file("ran") +
                   "'; "
                   "else echo notty >> '" +
                   dir.file("ran") +
                   "'; fi\n"
                   "echo STAND-IN SHELL RAN\n",
               0755);
    return script;
}

TEST(ShellEntry, KeyOneRunsComspecAndRedrawsWithAFullCountdown) {
    MenuInstall install("Menu1=Not this!false\nTimeout=3\n");
    TerminalOptions options = install.options();
    options.environment["COMSPEC"] = stand_in_shell(install.dir);
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(2), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(5), TAB + "1) OS/2 Shell");
    terminal.send("1");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(3), 5000)) << terminal.screen();
    EXPECT_EQ(read_file(install.dir.file("ran")), "tty\n");
    // Redrawn: the screen was cleared and the menu stands in its rows again.
    EXPECT_EQ(terminal.row(1), BANNER);
    EXPECT_EQ(terminal.row(prompt_row(1)), PROMPT + " " + countdown_text(3));
    EXPECT_FALSE(terminal.screen_contains("STAND-IN SHELL RAN"));
    EXPECT_EQ(terminal.cursor().row, prompt_row(1) + 1);
    auto status = terminal.wait_exit(10000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"));
}

TEST(ShellEntry, EmptyComspecFallsBackToShell) {
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.options();
    options.environment["COMSPEC"] = "";
    options.environment["SHELL"] = stand_in_shell(install.dir);
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("1");
    ASSERT_TRUE(
        terminal.wait_until([&] { return !read_file(install.dir.file("ran")).empty(); }, 5000));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// Each digit from 2 to 9 runs its own entry's command, and no other.
class EntryKey : public testing::TestWithParam<int> {};

TEST_P(EntryKey, RunsItsOwnEntrysCommand) {
    const int digit = GetParam();
    std::string ini;
    for (int n = 2; n <= 9; ++n) {
        std::string number = std::to_string(n);
        ini += "Menu" + number + "=Entry " + number + "!echo entry-" + number + "-ran\n";
    }
    MenuInstall install(ini + "Timeout=30\nPause=ON\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(5 + digit - 1),
              TAB + std::to_string(digit) + ") Entry " + std::to_string(digit));
    terminal.send(std::to_string(digit));
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    for (int n = 2; n <= 9; ++n) {
        EXPECT_EQ(terminal.screen_contains("entry-" + std::to_string(n) + "-ran"), n == digit)
            << "entry " << n << "\n"
            << terminal.screen();
    }
    // Then the menu again.
    terminal.send(" ");
    // The screen is cleared before the menu is drawn, so the message may go first.
    EXPECT_TRUE(terminal.wait_until(
        [&] { return !terminal.screen_contains("Press any key") && terminal.row(1) == BANNER; },
        5000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(TwoToNine, EntryKey, testing::Range(2, 10));

// While an entry runs, the row below the prompt says which, and what ends it: a command that
// waits (for the boot, say) never leaves the console silent. Its output follows below.
TEST(Command, RunningLineBelowThePromptWhileItRuns) {
    MenuInstall install("Menu2=Wait for the boot!echo waiting; sleep 30\nTimeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_for_text("waiting", 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(prompt_row(2)).substr(0, PROMPT.size()), PROMPT);
    EXPECT_EQ(terminal.row(prompt_row(2) + 1),
              "Running entry 2, Wait for the boot (Ctrl+C ends it)")
        << terminal.screen();
    EXPECT_EQ(terminal.row(prompt_row(2) + 2), "waiting");
    // Ctrl+C ends the command, as the line says, and the menu comes back.
    std::size_t before = terminal.transcript().size();
    terminal.send("\x03");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.transcript().find(countdown_text(30), before) != std::string::npos; },
        5000))
        << terminal.screen();
    EXPECT_FALSE(terminal.screen_contains("Running entry")) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST(Command, FailingCommandIsFollowedByARedrawLikeAnyOther) {
    MenuInstall install("Menu2=Broken!no-such-command-anywhere; exit 3\nTimeout=3\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(2), 5000)) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(3), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(6), TAB + "2) Broken");
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST(Pause, PromptWaitsForAKeyWithoutCountingThenRedraws) {
    MenuInstall install("Menu2=Say hello!echo hello from entry two\nTimeout=1\nPause=ON\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(1), 5000)) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("hello from entry two"));
    // No countdown at the prompt: a one-second timeout would long have run out.
    terminal.pump(1500);
    EXPECT_TRUE(terminal.running());
    EXPECT_FALSE(terminal.screen_contains("Timeout reached"));
    terminal.send(" ");
    ASSERT_TRUE(
        terminal.wait_until([&] { return !terminal.screen_contains("Press any key"); }, 5000));
    EXPECT_EQ(terminal.row(1), BANNER);
    auto status = terminal.wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"));
    EXPECT_EQ(terminal.bells(), 0); // the space answered the prompt and was not dispatched
}

TEST(Pause, ExtendedKeyAtThePromptLeavesItsScanCodeForTheMenu) {
    MenuInstall install("Menu2=Nothing!true\nTimeout=30\nPause=ON\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000));
    terminal.send("\x1b[A");
    // The lead code answers the prompt; the scan code (72) then beeps once in the menu.
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 5000))
        << terminal.screen();
    EXPECT_TRUE(terminal.wait_for_text(countdown_text(30), 3000));
    terminal.pump(300);
    EXPECT_EQ(terminal.bells(), 1);
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

} // namespace

namespace {

// The terminal hung up under a menu that SIGHUP does not end (a boot script's trap '' HUP,
// nohup, or a terminal that is not its controlling one): nobody is left to choose, and the
// menu ends at once, as a regular end with status 0, not at its timeout.
TEST(HangUp, TheMenuEndsAtOnceWithStatusZero) {
    constexpr int TIMEOUT_SECONDS = 20;
    const std::string ini = "Timeout=" + std::to_string(TIMEOUT_SECONDS) + "\n";
    {
        SCOPED_TRACE("SIGHUP ignored");
        MenuInstall install(ini);
        TerminalOptions options = install.options();
        options.ignored_signals = {SIGHUP};
        Terminal terminal(options);
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(TIMEOUT_SECONDS - 1), 5000))
            << terminal.screen();
        auto hung_up = std::chrono::steady_clock::now();
        terminal.hang_up();
        auto status = terminal.wait_exit(TIMEOUT_SECONDS * 1000);
        double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - hung_up).count();
        EXPECT_TRUE(exited_with_zero(status));
        EXPECT_LT(waited, 3.0);
    }
    {
        SCOPED_TRACE("not the controlling terminal");
        // Opened in a subshell, which leads no session: the terminal becomes nobody's
        // controlling one, and its hang-up signals nobody.
        MenuInstall install(ini);
        ConsolePty console;
        std::string ended = install.dir.file("ended");
        DetachedProgram shell("/bin/sh",
                              {"sh", "-c", "(\"$0\" <>\"$1\" >&0 2>&1); echo $? >\"$2\"",
                               install.program, console.path(), ended},
                              install.dir.path());
        ASSERT_TRUE(console.wait_for_text(countdown_text(TIMEOUT_SECONDS - 1), 5000))
            << console.screen();
        auto hung_up = std::chrono::steady_clock::now();
        console.hang_up();
        auto shell_status = shell.wait_exit(TIMEOUT_SECONDS * 1000);
        ASSERT_TRUE(shell_status);
        EXPECT_TRUE(exited_with_zero(shell_status)) << *shell_status << shell.errors();
        double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - hung_up).count();
        EXPECT_EQ(read_file(ended), "0\n");
        EXPECT_LT(waited, 3.0);
    }
}

} // namespace
