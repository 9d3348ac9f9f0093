// The README's sysvinit line, run as sysvinit runs a `wait` entry: in a session of its own
// with no controlling terminal and the console on its standard streams, through /bin/sh
// since the line holds redirections; init waits for it. Here the console is /dev/null and
// the line's terminal is a pseudo-terminal, whose controlling session the line must take
// over (as root) for Ctrl+C to reach the menu.
#include "support/files.h"
#include "support/install.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

namespace {

const char MARKER[] = "init goes on:";

class SysvinitLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root, to hand the terminal of the test's session over";
        }
        line = readme_line("mv:2345:wait:.*?");
        ASSERT_NE(line, "") << "no sysvinit line in the README";
        // id:runlevels:action:process
        std::string process = line.substr(std::string("mv:2345:wait:").size());
        std::string prefix = stage.path() + "/usr";
        std::string output;
        ASSERT_EQ(install_build_tree("", prefix, "program", &output), 0) << output;
        write_file(prefix + "/etc/morvane/Morvane.INI", "Menu2=Nothing!true\nTimeout=20\n");
        // The installed program in the staging root, the test's terminal for tty1.
        process =
            std::regex_replace(process, std::regex("/usr/sbin/morvane"), prefix + "/sbin/morvane");
        entry = std::regex_replace(process, std::regex("/dev/tty1"), "\"$tty\"");
    }

    TerminalOptions options() const {
        TerminalOptions result;
        result.program = "/bin/sh";
        std::string init = "tty=$(tty); export tty; "
                           "setsid -w sh -c 'exec " +
                           entry +
                           "' </dev/null >/dev/null 2>&1; "
                           "echo \"" +
                           MARKER + " $?\"";
        result.arguments = {"sh", "-c", init};
        return result;
    }

    TempDir stage;
    std::string line;
    std::string entry;
};

TEST_F(SysvinitLine, InitWaitsForTheMenuOnItsTerminal) {
    Terminal terminal(options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(20), 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("2) Nothing"));
    terminal.pump(1200);
    EXPECT_FALSE(terminal.screen_contains(MARKER)) << "init went on while the menu was up";
    terminal.send("0");
    ASSERT_TRUE(terminal.wait_for_text(std::string(MARKER) + " 0", 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane"));
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST_F(SysvinitLine, CtrlCReachesTheMenu) {
    Terminal terminal(options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(20), 5000)) << terminal.screen();
    terminal.send("\x03");
    ASSERT_TRUE(terminal.wait_for_text(MARKER, 5000)) << terminal.screen();
    EXPECT_FALSE(terminal.screen_contains("Exit OS/2 Morvane"));
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

} // namespace
