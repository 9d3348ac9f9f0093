// What the menu, run as root, records in the system log: one line per command run at a
// console, with the console, the entry, its title and how it ended; and the INI file it
// refused. The real program (morvane_under_test, whose log socket is the test's) on a
// pseudo-terminal.
#include "support/install.h"
#include "support/log_listener.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/refused.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char MENU_INI[] = "Menu2=Say hello!echo hello\n"
                        "Menu3=Fail with three!exit 3\n"
                        "Menu4=Killed!kill -TERM $$\n"
                        "Menu5=Stops for good!kill -STOP $$\n"
                        "Timeout=30\nPause=OFF\n";

TerminalOptions logged(const MenuInstall& install, const LogListener& log) {
    TerminalOptions options = install.options();
    options.environment[log_environment(log).first] = log_environment(log).second;
    options.environment["COMSPEC"] = "/bin/sh";
    return options;
}

// Chooses `key` and waits for the menu to be back, its countdown from the full time.
void choose(Terminal& terminal, const std::string& key, const std::string& typed_after = "") {
    std::size_t before = terminal.transcript().size();
    terminal.send(key);
    if (!typed_after.empty()) {
        ASSERT_TRUE(
            terminal.wait_until([&] { return terminal.transcript().size() > before + 1; }, 5000));
        terminal.pump(300);
        terminal.send(typed_after);
    }
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.transcript().find(countdown_text(30), before) != std::string::npos; },
        10000))
        << terminal.screen();
}

TEST(Records, OneLinePerCommandWithTheConsoleTheEntryAndHowItEnded) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a menu run as root records what it runs";
    }
    LogListener log;
    MenuInstall install(std::string(MENU_INI), program_under_test());
    Terminal terminal(logged(install, log));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    EXPECT_TRUE(log.texts().empty()); // nothing is recorded before something runs
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "2"));
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "3"));
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "4"));
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "5"));
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "1", "exit 7\r"));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    std::string console = "console " + terminal.path() + ": ";
    // Each when it starts (a reboot chosen from the menu never ends), and how it ended.
    std::vector<std::string> expected = {
        console + "entry 2 \"Say hello\" started",
        console + "entry 2 \"Say hello\" exited with status 0",
        console + "entry 3 \"Fail with three\" started",
        console + "entry 3 \"Fail with three\" exited with status 3",
        console + "entry 4 \"Killed\" started",
        console + "entry 4 \"Killed\" ended by signal 15 (Terminated)",
        console + "entry 5 \"Stops for good\" started",
        // Stopped where nobody can continue it, it was ended by the menu.
        console + "entry 5 \"Stops for good\" ended by signal 1 (Hangup)",
        // The shell as the menu gives it without --rescue-shell: open.
        console + "entry 1 \"OS/2 Shell\" (no password asked) started",
        console + "entry 1 \"OS/2 Shell\" (no password asked) exited with status 7",
    };
    EXPECT_EQ(log.texts(expected.size(), 5000), expected);
}

// Started with SIGCHLD ignored (as a parent may leave it), the menu still learns how each
// command ended, instead of finding it reaped unseen.
TEST(Records, TheStatusAlsoWhenStartedWithChildSignalsIgnored) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a menu run as root records what it runs";
    }
    LogListener log;
    MenuInstall install(std::string(MENU_INI), program_under_test());
    TerminalOptions options = logged(install, log);
    options.ignored_signals = {SIGCHLD};
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "3"));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    std::vector<std::string> expected = {
        "console " + terminal.path() + ": entry 3 \"Fail with three\" started",
        "console " + terminal.path() + ": entry 3 \"Fail with three\" exited with status 3"};
    EXPECT_EQ(log.texts(2, 5000), expected);
}

// Each console's menu records the console it runs on, by its device's name.
TEST(Records, OnSeveralConsolesTheConsoleWhereTheCommandRan) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a menu run as root records what it runs";
    }
    LogListener log;
    MenuInstall install(std::string(MENU_INI), program_under_test());
    ConsolePty first;
    ConsolePty second;
    setenv(log_environment(log).first.c_str(), log_environment(log).second.c_str(), 1);
    DetachedProgram program(install.program,
                            {"morvane", "--console=" + first.short_name() + "," + second.path()},
                            install.dir.path());
    unsetenv(log_environment(log).first.c_str());
    ASSERT_TRUE(second.wait_for_text(countdown_text(30), 6000)) << second.screen();
    second.send("2");
    ASSERT_TRUE(second.wait_for_text("hello", 5000)) << second.screen();
    second.send("0");
    EXPECT_TRUE(exited_with_zero(program.wait_exit(10000)));
    std::vector<std::string> expected = {
        "console " + second.path() + ": entry 2 \"Say hello\" started",
        "console " + second.path() + ": entry 2 \"Say hello\" exited with status 0"};
    EXPECT_EQ(log.texts(2, 5000), expected);
}

// What would make a log reader's terminal show the record otherwise than it is: a control
// character, a character that turns the text after it round (U+202E shows "Safe\u202Eexe.txt"
// as "Safetxt.exe"), or one that starts a line of its own. Each is escaped byte by byte;
// other characters stay as they are.
TEST(Records, TitlesThatWouldTurnOrBreakTheLineAreEscaped) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a menu run as root records what it runs";
    }
    struct Case {
        const char* name;
        std::string title;
        std::string recorded;
    };
    const Case cases[] = {
        {"right-to-left override", "Safe\u202Eexe.txt", "Safe\\xe2\\x80\\xaeexe.txt"},
        {"line separator", "One\u2028Two", "One\\xe2\\x80\\xa8Two"},
        {"paragraph separator", "One\u2029Two", "One\\xe2\\x80\\xa9Two"},
        {"left-to-right mark", "A\u200Eb", "A\\xe2\\x80\\x8eb"},
        {"right-to-left isolate", "A\u2067b\u2069", "A\\xe2\\x81\\xa7b\\xe2\\x81\\xa9"},
        {"arabic letter mark", "A\u061Cb", "A\\xd8\\x9cb"},
        {"escape", "A\x1b[31mb", "A\\x1b[31mb"},
        {"letters kept", "Caf\u00e9 \u05d0 \u2192", "Caf\u00e9 \u05d0 \u2192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogListener log;
        MenuInstall install("Menu2=" + c.title + "!true\nTimeout=30\n", program_under_test());
        Terminal terminal(logged(install, log));
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
        ASSERT_NO_FATAL_FAILURE(choose(terminal, "2"));
        terminal.send("0");
        EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
        std::string console = "console " + terminal.path() + ": ";
        std::vector<std::string> expected = {console + "entry 2 \"" + c.recorded + "\" started",
                                             console + "entry 2 \"" + c.recorded +
                                                 "\" exited with status 0"};
        EXPECT_EQ(log.texts(2, 5000), expected);
    }
}

TEST(Records, TheRefusedIniFileWithTheReason) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a menu run as root checks its INI file";
    }
    LogListener log;
    MenuInstall install(std::nullopt, program_under_test());
    std::string ini_path = install.dir.file("Morvane.INI");
    std::string reason = refused_inis().front().make(install.dir, ini_path);
    TerminalOptions options = logged(install, log);
    options.columns = 160;
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text("Press any key", 5000)) << terminal.screen();
    std::vector<std::string> expected = {"INI file " + ini_path + " refused: " + reason};
    EXPECT_EQ(log.texts(1, 5000), expected);
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(15), 5000)) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// A user's own menu runs nothing as root: it stays out of the log.
TEST(Records, NoneForAMenuThatIsNotRoot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the test becomes another user";
    }
    LogListener log;
    MenuInstall install(std::string(MENU_INI), program_under_test());
    chmod(install.dir.path().c_str(), 0755);
    chmod(log.path().substr(0, log.path().rfind('/')).c_str(), 0755);
    chmod(log.path().c_str(), 0777);
    TerminalOptions options = logged(install, log);
    options.in_child = [] {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(125);
        }
    };
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    ASSERT_NO_FATAL_FAILURE(choose(terminal, "2"));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(log.texts(1, 1000).empty());
}

} // namespace
