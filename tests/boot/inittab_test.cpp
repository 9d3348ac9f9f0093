// The README's sysvinit line, run as sysvinit runs a `wait` entry: in a session of its own
// with no controlling terminal and the console on its standard streams, through /bin/sh
// since the line holds redirections; init waits for it. Here the console is /dev/null and
// the line's terminal is a pseudo-terminal, whose controlling session the line must take
// over (as root) for Ctrl+C to reach the menu.
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace {

std::string readme_line(const std::string& start) {
    std::ifstream readme(MORVANE_SOURCE_DIR "/README.md");
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return "";
}

const char MARKER[] = "init goes on:";

class SysvinitLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root, to hand the terminal of the test's session over";
        }
        line = readme_line("mv:2345:wait:");
        ASSERT_NE(line, "") << "no sysvinit line in the README";
        // id:runlevels:action:process
        std::string process = line.substr(std::string("mv:2345:wait:").size());
        std::string prefix = stage.path() + "/usr";
        std::string output;
        std::string command = "env -u DESTDIR '" MORVANE_CMAKE "' --install '" MORVANE_BUILD_DIR
                              "' --prefix '" +
                              prefix + "' --component program 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ASSERT_EQ(pclose(pipe), 0) << output;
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
