// --hold-kernel-messages with two menus up at once, as with a unit for each of two terminals:
// the console log level stays lowered while either is up, and the level found before the
// first comes back when the last ends, whichever ends first, even after one was killed.
// The menus run in a mount namespace of their own, with a plain file over
// /proc/sys/kernel/printk and an empty /run: the machine's own level is never touched.
// Needs root, allowed to make a mount namespace.
#include "support/consoles.h"
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

const char FOUND_LEVEL[] = "7\t4\t1\t7\n";

class HeldKernelMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0 || run_shell("unshare --mount --propagation private true") != 0) {
            GTEST_SKIP() << "needs root, allowed to make a mount namespace";
        }
        write_file(printk, FOUND_LEVEL);
    }

    // A shell in the namespace that runs what the test types there; the menus' terminals
    // are $A and $B.
    TerminalOptions driver_options(const FreeTerminal& first, const FreeTerminal& second) const {
        TerminalOptions result;
        result.program = "/usr/bin/unshare";
        std::string setup = "set -e; mount --bind \"$PRINTK\" /proc/sys/kernel/printk; "
                            "mount -t tmpfs tmpfs /run; set +e; exec sh";
        result.arguments = {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup};
        result.environment["PRINTK"] = printk;
        result.environment["MENU"] = menu.program;
        result.environment["A"] = first.path;
        result.environment["B"] = second.path;
        return result;
    }

    std::string level() const {
        return printk_level(printk);
    }

    TempDir dir;
    std::string printk = dir.file("printk");
    MenuInstall menu{std::string("Menu2=Nothing!true\nTimeout=30\n")};
};

const char START_FIRST[] = "\"$MENU\" --hold-kernel-messages <>\"$A\" >&0 2>&1 & a=$!\n";
const char START_SECOND[] = "\"$MENU\" --hold-kernel-messages <>\"$B\" >&0 2>&1 & b=$!\n";

TEST_F(HeldKernelMessages, TheLastMenuToEndPutsTheLevelBack) {
    for (bool first_ends_first : {true, false}) {
        SCOPED_TRACE(first_ends_first ? "the first started ends first" : "the second ends first");
        write_file(printk, FOUND_LEVEL);
        FreeTerminal first;
        FreeTerminal second;
        Terminal driver(driver_options(first, second));
        std::vector<Terminal*> all = {&driver, &first.terminal, &second.terminal};
        driver.send(START_FIRST);
        ASSERT_TRUE(wait_all(
            all, [&] { return first.terminal.screen_contains(countdown_text(30)); }, 5000))
            << first.terminal.screen() << driver.screen();
        EXPECT_EQ(level(), "1");
        driver.send(START_SECOND);
        ASSERT_TRUE(wait_all(
            all, [&] { return second.terminal.screen_contains(countdown_text(30)); }, 5000))
            << second.terminal.screen() << driver.screen();
        EXPECT_EQ(level(), "1");

        Terminal& ends_first = first_ends_first ? first.terminal : second.terminal;
        Terminal& ends_last = first_ends_first ? second.terminal : first.terminal;
        ends_first.send("0");
        ASSERT_TRUE(wait_all(
            all, [&] { return ends_first.screen_contains("Exit OS/2 Morvane"); }, 5000));
        wait_all(
            all, [] { return false; }, 500);
        EXPECT_EQ(level(), "1") << "the level came back while a menu was still up";
        ends_last.send("0");
        EXPECT_TRUE(wait_all(
            all, [&] { return level() == "7"; }, 5000))
            << level();
        // Its last line may follow the level by a moment.
        EXPECT_TRUE(wait_all(
            all, [&] { return ends_last.screen_contains("Exit OS/2 Morvane"); }, 5000))
            << ends_last.screen();
        driver.send("wait; exit\n");
        EXPECT_TRUE(exited_with_zero(driver.wait_exit(5000)));
    }
}

// SIGKILL cannot be handled: the killed menu leaves the level lowered, and the next menu,
// finding its record, puts back the level it found, not the lowered one.
TEST_F(HeldKernelMessages, AfterAKilledMenuTheNextPutsTheFirstLevelBack) {
    FreeTerminal first;
    FreeTerminal second;
    Terminal driver(driver_options(first, second));
    std::vector<Terminal*> all = {&driver, &first.terminal, &second.terminal};
    driver.send(START_FIRST);
    ASSERT_TRUE(wait_all(
        all, [&] { return first.terminal.screen_contains(countdown_text(30)); }, 5000))
        << first.terminal.screen() << driver.screen();
    driver.send("kill -9 $a; wait $a; echo killed\n");
    ASSERT_TRUE(wait_all(
        all, [&] { return driver.screen_contains("\nkilled"); }, 5000))
        << driver.screen();
    EXPECT_EQ(level(), "1");
    driver.send(START_SECOND);
    ASSERT_TRUE(wait_all(
        all, [&] { return second.terminal.screen_contains(countdown_text(30)); }, 5000))
        << second.terminal.screen();
    second.terminal.send("0");
    EXPECT_TRUE(wait_all(
        all, [&] { return level() == "7"; }, 5000))
        << level();
    driver.send("wait; exit\n");
    EXPECT_TRUE(exited_with_zero(driver.wait_exit(5000)));
}

// With /run full, the first menu cannot write down the level it found: the second, ending
// last, must not take the lowered level for the one to put back.
TEST_F(HeldKernelMessages, WithRunFullTheLastMenuNeverLeavesTheLevelLowered) {
    FreeTerminal first;
    FreeTerminal second;
    Terminal driver(driver_options(first, second));
    std::vector<Terminal*> all = {&driver, &first.terminal, &second.terminal};
    driver.send("mount -o remount,size=64k /run && mkdir -m 755 /run/morvane && "
                "dd if=/dev/zero of=/run/fill bs=4k 2>/dev/null; echo \"free-$(stat -f -c %a "
                "/run)-blocks\"\n");
    ASSERT_TRUE(wait_all(
        all, [&] { return driver.screen_contains("free-0-blocks"); }, 5000))
        << driver.screen();
    driver.send(START_FIRST);
    ASSERT_TRUE(wait_all(
        all, [&] { return first.terminal.screen_contains(countdown_text(30)); }, 5000))
        << first.terminal.screen() << driver.screen();
    driver.send(START_SECOND);
    ASSERT_TRUE(wait_all(
        all, [&] { return second.terminal.screen_contains(countdown_text(30)); }, 5000))
        << second.terminal.screen();
    EXPECT_EQ(level(), "1");
    first.terminal.send("0");
    ASSERT_TRUE(wait_all(
        all, [&] { return first.terminal.screen_contains("Exit OS/2 Morvane"); }, 5000));
    second.terminal.send("0");
    ASSERT_TRUE(wait_all(
        all, [&] { return second.terminal.screen_contains("Exit OS/2 Morvane"); }, 5000));
    EXPECT_TRUE(wait_all(
        all, [&] { return level() == "7"; }, 5000))
        << level();
    driver.send("wait; exit\n");
    EXPECT_TRUE(exited_with_zero(driver.wait_exit(5000)));
}

// With --console, as morvane.service starts it: the coordinator holds the level, and when it
// is killed (SIGKILL), its menus notice, end, give their terminals back, and put the level
// back, rather than run on to their countdown's end with it lowered for good.
TEST_F(HeldKernelMessages, ACoordinatorKilledLeavesItsMenusToPutTheLevelBack) {
    FreeTerminal first;
    FreeTerminal second;
    struct termios found = first.terminal.mode();
    Terminal driver(driver_options(first, second));
    std::vector<Terminal*> all = {&driver, &first.terminal, &second.terminal};
    driver.send("\"$MENU\" --console=\"$A,$B\" --hold-kernel-messages </dev/null >/dev/null 2>&1 & "
                "c=$!\n");
    ASSERT_TRUE(wait_all(
        all,
        [&] {
            return first.terminal.screen_contains(countdown_text(30)) &&
                   second.terminal.screen_contains(countdown_text(30));
        },
        6000))
        << first.terminal.screen() << second.terminal.screen() << driver.screen();
    EXPECT_EQ(level(), "1");
    driver.send("kill -9 $c; echo killed\n");
    EXPECT_TRUE(wait_all(
        all, [&] { return level() == "7"; }, 5000))
        << level();
    EXPECT_TRUE(wait_all(
        all, [&] { return same_mode(first.terminal.mode(), found); }, 5000));
    driver.send("exit\n");
    EXPECT_TRUE(exited_with_zero(driver.wait_exit(5000)));
}

// As morvane.service starts it: one process for every console the kernel writes to, its
// standard input /dev/null. The consoles' menus are its children; the level comes back once
// the last of them has ended, before the program ends. /proc/consoles, in the namespace, names
// the test's two consoles.
TEST_F(HeldKernelMessages, AsTheServiceStartsItTheLevelComesBackWhenEveryConsoleHasEnded) {
    ConsolePty first;
    ConsolePty second;
    std::string consoles;
    for (const ConsolePty* console : {&first, &second}) {
        struct stat info {};
        ASSERT_EQ(stat(console->path().c_str(), &info), 0);
        consoles += console->short_name() + "                -W- (EC p a)    " +
                    std::to_string(major(info.st_rdev)) + ":" +
                    std::to_string(minor(info.st_rdev)) + "\n";
    }
    write_file(dir.file("consoles"), consoles);
    std::string setup = "set -e; mount --bind " + shell_quoted(printk) +
                        " /proc/sys/kernel/printk; mount --bind " +
                        shell_quoted(dir.file("consoles")) +
                        " /proc/consoles; mount -t tmpfs tmpfs /run; set +e; "
                        "exec \"$0\" --console --hold-kernel-messages --rescue-shell";
    DetachedProgram program(
        "/usr/bin/unshare",
        {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup, menu.program},
        menu.dir.path());
    ASSERT_TRUE(first.wait_for_text(countdown_text(30), 6000))
        << first.screen() << program.errors();
    ASSERT_TRUE(second.wait_for_text(countdown_text(30), 6000)) << second.screen();
    EXPECT_EQ(level(), "1");
    second.send("0");
    ASSERT_TRUE(first.wait_for_text("The choice was made on " + second.path() + ".", 3000))
        << first.screen();
    auto status = program.wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status)) << (status ? *status : -1) << program.errors();
    EXPECT_EQ(level(), "7") << "the level found was not put back";
    EXPECT_EQ(program.errors(), "");
}

} // namespace
