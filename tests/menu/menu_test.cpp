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
        std::memset(menu_table, 0, sizeof menu_table);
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

} // namespace
