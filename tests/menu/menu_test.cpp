#include "config/settings.h"
#include "menu/menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(CountdownTicks, TenPerSecondModulo65536) {
    struct {
        std::int32_t seconds;
        std::uint16_t ticks;
    } cases[] = {
        {15, 150},
        {0, 0},
        {1, 10},
        {6553, 65530},
        {6554, 4},
        {-1, 65526},
        {2147483647, 65526},
        {-2147483647 - 1, 0},
        {6554 * 2, 8},
        {-6553, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ticks_for_timeout(c.seconds), c.ticks) << c.seconds;
    }
}

class ShellEntry : public testing::Test {
  protected:
    void SetUp() override {
        reset_menu_settings();
        save("COMSPEC", &comspec_);
        save("SHELL", &shell_);
    }
    void TearDown() override {
        restore("COMSPEC", comspec_);
        restore("SHELL", shell_);
    }
    static void save(const char* name, std::string* into) {
        const char* value = std::getenv(name);
        *into = value ? std::string("=") + value : "";
    }
    static void restore(const char* name, const std::string& saved) {
        if (saved.empty()) {
            unsetenv(name);
        } else {
            setenv(name, saved.c_str() + 1, 1);
        }
    }
    std::string comspec_;
    std::string shell_;
};

TEST_F(ShellEntry, ComesFromComspecThenShellThenBinSh) {
    setenv("COMSPEC", "/bin/bash --norc", 1);
    setenv("SHELL", "/bin/zsh", 1);
    std::snprintf(menu_table[1].title, sizeof menu_table[1].title, "From the INI");
    set_shell_entry();
    EXPECT_STREQ(menu_table[1].title, "OS/2 Shell");
    EXPECT_STREQ(menu_table[1].command, "/bin/bash --norc");

    setenv("COMSPEC", "", 1);
    set_shell_entry();
    EXPECT_STREQ(menu_table[1].command, "/bin/zsh");

    unsetenv("COMSPEC");
    unsetenv("SHELL");
    set_shell_entry();
    EXPECT_STREQ(menu_table[1].command, "/bin/sh");
}

TEST_F(ShellEntry, OverlongComspecIsCutToTheField) {
    std::string value(300, 's');
    setenv("COMSPEC", value.c_str(), 1);
    set_shell_entry();
    EXPECT_EQ(std::string(menu_table[1].command), value.substr(0, 127));
}

// Where text leaves the cursor, for a terminal that does not answer the position request.
TEST(DrawnPosition, FollowsTheTextAsATerminalShowsIt) {
    struct {
        const char* name;
        const char* text;
        std::uint16_t rows;
        std::uint16_t columns;
        ScreenPosition expected;
    } cases[] = {
        {"line", "abc\n", 25, 80, {1, 0, false}},
        {"text_stays_on_its_row", "abc", 25, 80, {0, 3, false}},
        {"tab_to_next_stop", "\tX", 25, 80, {0, 9, false}},
        {"tab_stops_at_the_edge", "12345678\t", 25, 10, {0, 9, false}},
        {"full_row_waits_to_wrap", "0123456789", 25, 10, {0, 9, true}},
        {"full_row_then_line_feed_is_one_row", "0123456789\n", 25, 10, {1, 0, false}},
        {"one_past_the_row_wraps", "0123456789A\n", 25, 10, {2, 0, false}},
        {"bottom_row_scrolls", "a\nb\nc\nd\n", 3, 80, {2, 0, false}},
        {"utf8_character_is_one_cell", "\xc3\xa9x", 25, 80, {0, 2, false}},
        {"bell_takes_no_cell_and_cr_returns", "ab\a\rc", 25, 80, {0, 1, false}},
        {"backspace", "ab\b", 25, 80, {0, 1, false}},
    };
    for (const auto& c : cases) {
        ScreenPosition position = {0, 0, false};
        advance_position(&position, c.text, c.rows, c.columns);
        EXPECT_EQ(position.row, c.expected.row) << c.name;
        EXPECT_EQ(position.column, c.expected.column) << c.name;
        EXPECT_EQ(position.wrap_pending, c.expected.wrap_pending) << c.name;
    }
}

} // namespace

// What stands below the prompt while an entry runs: on one row of the screen, however long
// the title, cut between characters.
TEST(RunningLine, SaysWhatRunsAndWhatEndsItWithinTheRow) {
    struct Case {
        const char* name;
        int slot;
        std::string title;
        std::uint16_t columns;
        std::string line;
    };
    const std::string long_title(79, 'x');
    const Case cases[] = {
        {"a command", 7, "Text mode this once", 80,
         "Running entry 7, Text mode this once (Ctrl+C ends it)"},
        {"the shell", 1, "OS/2 Shell", 80, "Running entry 1, OS/2 Shell (Ctrl+D ends it)"},
        {"fills the row but its last cell", 2, std::string(45, 'y'), 80,
         "Running entry 2, " + std::string(45, 'y') + " (Ctrl+C ends it)"},
        {"one cell too long", 2, std::string(46, 'y'), 80,
         "Running entry 2, " + std::string(42, 'y') + "... (Ctrl+C ends it)"},
        {"the longest title", 9, long_title, 80,
         "Running entry 9, " + std::string(42, 'x') + "... (Ctrl+C ends it)"},
        {"a wide screen", 9, long_title, 200,
         "Running entry 9, " + long_title + " (Ctrl+C ends it)"},
        // Two-byte characters take one cell each and are never cut in two.
        {"UTF-8", 3, "\xc3\xa9" + std::string(50, 'e'), 60,
         "Running entry 3, \xc3\xa9" + std::string(21, 'e') + "... (Ctrl+C ends it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[RUNNING_LINE_SIZE];
        format_running_line(line, sizeof line, c.slot, c.title.c_str(), c.columns);
        EXPECT_EQ(std::string(line), c.line);
    }
}
