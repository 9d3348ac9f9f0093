// The README's inittab lines, run as sysvinit runs a `wait` entry: in a session of its own
// with no controlling terminal and the console on its standard streams, through /bin/sh
// since the lines hold redirections or an "="; init waits for it. Busybox init runs its
// `::wait:` line the same way. Here the console is /dev/null. The one-terminal line's
// terminal is a pseudo-terminal whose controlling session the line must take over (as
// root) for Ctrl+C to reach the menu; the several consoles' line names pseudo-terminals
// that no session holds, as consoles at boot, and runs in a mount namespace with a plain
// file over /proc/sys/kernel/printk: the machine's own console log level is never touched.
#include "support/consoles.h"
#include "support/files.h"
#include "support/install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>
#include <vector>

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

const char FOUND_LEVEL[] = "7\t4\t1\t7\n";

// The README's line for several consoles, for sysvinit or busybox init, its program the
// installed one in a staging root and its consoles two free pseudo-terminals.
class SeveralConsolesLine : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (geteuid() != 0 || run_shell("unshare --mount --propagation private true") != 0) {
            GTEST_SKIP() << "needs root, allowed to make a mount namespace";
        }
        std::string start = GetParam();
        line = readme_line(start + ".*--console=.*?");
        ASSERT_NE(line, "") << "no line for several consoles in the README starts " << start;
        std::string process = line.substr(start.size());
        std::string prefix = stage.path() + "/usr";
        std::string output;
        ASSERT_EQ(install_build_tree("", prefix, "program", &output), 0) << output;
        write_file(prefix + "/etc/morvane/Morvane.INI", "Menu2=Nothing!true\nTimeout=20\n");
        write_file(printk, FOUND_LEVEL);
        process =
            std::regex_replace(process, std::regex("/usr/sbin/morvane"), prefix + "/sbin/morvane");
        // The README names tty1 and ttyS0; the test's consoles stand for them, in that order.
        entry = std::regex_replace(process, std::regex("--console=tty1,ttyS0"),
                                   "--console=" + screen.path + "," + serial.path);
        ASSERT_NE(entry, process) << line;
    }

    TerminalOptions options() const {
        TerminalOptions result;
        result.program = "/usr/bin/unshare";
        std::string init = "set -e; mount --bind \"$PRINTK\" /proc/sys/kernel/printk; "
                           "mount -t tmpfs tmpfs /run; set +e; "
                           "setsid -w sh -c 'exec " +
                           entry +
                           "' </dev/null >/dev/null 2>&1; "
                           "echo \"" +
                           MARKER + " $?\"";
        result.arguments = {"unshare", "--mount", "--propagation", "private", "sh", "-c", init};
        result.environment["PRINTK"] = printk;
        return result;
    }

    std::string level() const {
        return printk_level(printk);
    }

    TempDir stage;
    std::string printk = stage.file("printk");
    FreeTerminal screen;
    FreeTerminal serial;
    std::string line;
    std::string entry;
};

// One menu on both consoles, one decision: 0 on the serial line ends the screen's menu at once
// too, and init goes on, with the kernel's console log level as it was.
TEST_P(SeveralConsolesLine, InitWaitsForOneMenuOnEveryConsole) {
    Terminal init(options());
    std::vector<Terminal*> all = {&init, &screen.terminal, &serial.terminal};
    auto both_show = [&](const std::string& text) {
        return screen.terminal.screen_contains(text) && serial.terminal.screen_contains(text);
    };
    ASSERT_TRUE(wait_all(
        all, [&] { return both_show(countdown_text(20)); }, 5000))
        << screen.terminal.screen() << serial.terminal.screen() << init.screen();
    EXPECT_TRUE(both_show("2) Nothing"));
    EXPECT_EQ(level(), "1");
    wait_all(
        all, [] { return false; }, 1200);
    EXPECT_FALSE(init.screen_contains(MARKER)) << "init went on while the menu was up";
    serial.terminal.send("0");
    ASSERT_TRUE(wait_all(
        all, [&] { return init.screen_contains(std::string(MARKER) + " 0"); }, 5000))
        << init.screen();
    EXPECT_TRUE(both_show("Exit OS/2 Morvane"));
    EXPECT_TRUE(screen.terminal.screen_contains("The choice was made on " + serial.path + "."))
        << screen.terminal.screen();
    EXPECT_TRUE(same_mode(screen.terminal.mode(), screen.terminal.initial_mode()));
    EXPECT_TRUE(same_mode(serial.terminal.mode(), serial.terminal.initial_mode()));
    EXPECT_EQ(level(), "7");
    EXPECT_TRUE(exited_with_zero(init.wait_exit(5000)));
}

// Each console is its menu's controlling terminal: Ctrl+C on one ends the menu there, the
// other goes on, and init waits for it.
TEST_P(SeveralConsolesLine, CtrlCReachesTheMenuOnItsConsole) {
    Terminal init(options());
    std::vector<Terminal*> all = {&init, &screen.terminal, &serial.terminal};
    ASSERT_TRUE(wait_all(
        all,
        [&] {
            return screen.terminal.screen_contains(countdown_text(20)) &&
                   serial.terminal.screen_contains(countdown_text(20));
        },
        5000))
        << screen.terminal.screen() << serial.terminal.screen() << init.screen();
    screen.terminal.send("\x03");
    EXPECT_TRUE(wait_all(
        all, [&] { return same_mode(screen.terminal.mode(), screen.terminal.initial_mode()); },
        5000));
    EXPECT_TRUE(wait_all(
        all, [&] { return serial.terminal.screen_contains(countdown_text(18)); }, 5000))
        << serial.terminal.screen();
    EXPECT_FALSE(init.screen_contains(MARKER)) << init.screen();
    serial.terminal.send("0");
    ASSERT_TRUE(wait_all(
        all, [&] { return init.screen_contains(std::string(MARKER) + " 0"); }, 5000))
        << init.screen();
    EXPECT_FALSE(screen.terminal.screen_contains("Exit OS/2 Morvane"));
    EXPECT_EQ(level(), "7");
}

INSTANTIATE_TEST_SUITE_P(Inittab, SeveralConsolesLine,
                         ::testing::Values("mv:2345:wait:", "::wait:"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param[0] == 'm' ? "Sysvinit" : "Busybox");
                         });

} // namespace
