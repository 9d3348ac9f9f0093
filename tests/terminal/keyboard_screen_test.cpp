// Nothing lost at the keyboard: fast keys, keys typed while the program asks the terminal
// for the cursor position, and position reports that come too late.
#include "support/menu_install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

const int PROMPT_ROW = 9; // one entry: the shell

TEST(Keyboard, BurstIsTakenOneKeyPerPassInOrder) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("770");
    auto status = terminal.wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_EQ(terminal.bells(), 2);
    // Each beep's line feed came before the exit message's, from the same place.
    EXPECT_EQ(terminal.row(PROMPT_ROW + 2), "Exit OS/2 Morvane");
}

TEST(Keyboard, KeysTypedBeforeThePositionAnswerAreKept) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    std::string answer = hold_position_answer(terminal, 5000, 50);
    ASSERT_EQ(answer, "\x1b[11;1R"); // row 10, column 0 counted from 0
    // A key before the answer, the answer split in two, a key between its halves... and
    // one right behind it.
    // Appended rather than "4" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string before = "4";
    before.append(answer, 0, 4);
    terminal.send(before);
    terminal.pump(50);
    terminal.send(answer.substr(4) + "5");
    terminal.set_answering(Answering::ON);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 5000))
        << terminal.screen();
    // The position was read: the countdown stands beside the prompt.
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 3000)) << terminal.screen();
    EXPECT_EQ(terminal.row(PROMPT_ROW).substr(27), countdown_text(30));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.bells(), 2);
}

TEST(Keyboard, EscapeTypedBeforeThePositionAnswerEndsTheMenu) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    std::string answer = hold_position_answer(terminal, 5000, 50);
    ASSERT_FALSE(answer.empty());
    terminal.send("\x1b");
    terminal.pump(300);
    terminal.send(answer);
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane"));
    EXPECT_EQ(terminal.bells(), 0);
}

TEST(Keyboard, LatePositionReportIsNeverTakenForKeys) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    // Held past the program's wait for it.
    std::string answer = hold_position_answer(terminal, 5000, 1800);
    ASSERT_FALSE(answer.empty());
    terminal.set_answering(Answering::ON);
    terminal.send(answer);
    terminal.pump(600);
    EXPECT_EQ(terminal.bells(), 0);
    EXPECT_TRUE(terminal.running());
    // Only the one answer awaited is dropped: the same shape now is Shift+F3, two codes.
    terminal.send("\x1b[1;2R");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 3000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane"));
    EXPECT_EQ(terminal.bells(), 2);
}

// A slow line: the answer comes well after the request, yet within the program's wait, and
// says the cursor is elsewhere than the menu's own count has it. The answer wins.
class SlowPositionAnswer : public testing::TestWithParam<int> {};

TEST_P(SlowPositionAnswer, CountdownStandsWhereTheAnswerSays) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    std::string answer = hold_position_answer(terminal, 5000, GetParam());
    ASSERT_EQ(answer, "\x1b[11;1R"); // what the emulator itself would have said
    terminal.send("\x1b[15;5R");     // row 14, column 4 counted from 0
    terminal.set_answering(Answering::ON);
    const int answered_row = 14;
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            std::string text = terminal.row(answered_row - 1);
            return text.size() > 27 && text.substr(27).rfind("(", 0) == 0;
        },
        3000))
        << terminal.screen();
    EXPECT_EQ(terminal.row(answered_row - 1).substr(27), countdown_text(30)) << terminal.screen();
    EXPECT_EQ(terminal.row(PROMPT_ROW), "        Enter your choice:") << terminal.screen();
    // A beep puts the cursor back where the answer said.
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 3000));
    terminal.pump(150);
    EXPECT_EQ(terminal.cursor().row, answered_row);
    EXPECT_EQ(terminal.cursor().col, 4);
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowPositionAnswer, testing::Values(300, 500),
                         [](const testing::TestParamInfo<int>& delay) {
                             return std::to_string(delay.param) + "ms";
                         });

// xterm's F1 to F4 with Shift, Ctrl or Alt: the plain key's two codes, so two beeps, with
// the position answered in time (so nothing shaped like an answer is dropped).
class ModifiedFunctionKey : public testing::TestWithParam<std::string> {};

TEST_P(ModifiedFunctionKey, BeepsTwice) {
    MenuInstall install("Timeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send(GetParam());
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 3000));
    terminal.pump(400);
    EXPECT_EQ(terminal.bells(), 2);
    EXPECT_TRUE(terminal.running());
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

INSTANTIATE_TEST_SUITE_P(ShiftCtrlAlt, ModifiedFunctionKey,
                         testing::Values("\x1b[1;2P", "\x1b[1;5Q", "\x1b[1;2R", "\x1b[1;3R",
                                         "\x1b[1;5S"));

TEST(Keyboard, KeysTypedBeforeTheProgramIsReadyAreKept) {
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.options();
    options.program = "/bin/sh";
    // Typed while the terminal is still in its ordinary mode, before the menu starts.
    options.arguments = {"/bin/sh", "-c", "sleep 0.5; exec " + install.program};
    Terminal terminal(options);
    terminal.send("4");
    terminal.pump(100);
    terminal.send("0");
    auto status = terminal.wait_exit(8000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_EQ(terminal.bells(), 1);
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane"));
}

} // namespace

namespace {

// The menu takes only its key: what is typed right behind it, Enter included, belongs to
// whoever reads the terminal next.
TEST(TypedAhead, LineTypedRightAfterADigitReachesTheCommand) {
    MenuInstall install("Menu2=Ask!read answer; echo \"entry two got [$answer]\"\n"
                        "Timeout=30\nPause=ON\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("2yes\r"); // one burst, as fast typing gives it
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("entry two got [yes]")) << terminal.screen();
    terminal.send(" ");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.bells(), 0); // none of "yes" or Enter came to the menu
}

TEST(TypedAhead, KeysTypedRightAfterZeroStayForTheNextReader) {
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.options();
    options.program = "/bin/sh";
    // The next reader of the terminal, as a boot script or a shell after the menu would be.
    options.arguments = {"/bin/sh", "-c",
                         "\"$0\"; echo \"menu ended $?\"; IFS= read -r line; "
                         "echo \"next reader got [$line]\"",
                         install.program};
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("0ls -l\r");
    auto status = terminal.wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("menu ended 0")) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("next reader got [ls -l]")) << terminal.screen();
}

} // namespace

namespace {

// A terminal that never answers the cursor position request: the menu knows where it drew
// from the top left, wrapped rows and a scrolled screen included.
struct Layout {
    const char* name;
    std::string ini;
    int rows;
    int columns;
};

std::ostream& operator<<(std::ostream& out, const Layout& l) {
    return out << l.name;
}

class NoPositionAnswer : public testing::TestWithParam<Layout> {};

std::string all_entries() {
    std::string ini;
    for (int n = 2; n <= 9; ++n) {
        ini += "Menu" + std::to_string(n) + "=Entry " + std::to_string(n) + "!true\n";
    }
    return ini;
}

TEST_P(NoPositionAnswer, CountdownStandsBesideThePromptAnyway) {
    const Layout& layout = GetParam();
    MenuInstall install(layout.ini + "Timeout=30\n");
    TerminalOptions options = install.options();
    options.rows = layout.rows;
    options.columns = layout.columns;
    Terminal terminal(options);
    terminal.set_answering(Answering::HELD); // and never answers
    const std::string prompt = "        Enter your choice:";
    int prompt_row = -1;
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            for (int row = 0; row < layout.rows; ++row) {
                if (terminal.row(row).rfind(prompt, 0) == 0 &&
                    terminal.row(row).size() > prompt.size()) {
                    prompt_row = row;
                    return true;
                }
            }
            return false;
        },
        5000))
        << terminal.screen();
    std::size_t room = static_cast<std::size_t>(layout.columns - 27);
    EXPECT_EQ(terminal.row(prompt_row).substr(27), countdown_text(30).substr(0, room))
        << terminal.screen();
    EXPECT_EQ(terminal.row(prompt_row + 1), "");
    EXPECT_EQ(terminal.cursor().row, prompt_row + 1);
    EXPECT_EQ(terminal.cursor().col, 0);
    // A beep puts the cursor back below the prompt too.
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 3000));
    terminal.pump(150);
    EXPECT_EQ(terminal.cursor().row, std::min(prompt_row + 1, layout.rows - 1));
    EXPECT_EQ(terminal.cursor().col, 0);
    // The answer, when it does come, is not a key.
    std::string answer = terminal.take_held_answers();
    ASSERT_FALSE(answer.empty());
    terminal.send(answer);
    terminal.pump(400);
    EXPECT_EQ(terminal.bells(), 1);
    EXPECT_TRUE(terminal.running());
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NoPositionAnswer,
    testing::Values(
        Layout{"one_entry", "", 25, 80},
        // Banner, separator and the "0)" line take two rows each.
        Layout{"narrow_wraps", "", 25, 50},
        // Tab, "2) " and 69 characters fill the row exactly: no extra row.
        Layout{"title_fills_the_row", "Menu2=" + std::string(69, 'T') + "!true\n", 25, 80},
        Layout{"title_one_past_the_row", "Menu2=" + std::string(70, 'T') + "!true\n", 25, 80},
        // A title without "!" keeps its line feed: an empty row below it.
        Layout{"title_with_its_line_feed", "Menu4=Shown only\n", 25, 80},
        Layout{"taller_than_the_screen", all_entries(), 12, 80}));

} // namespace
