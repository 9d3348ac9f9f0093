// The terminal is left exactly as it was found, whichever way the program ends.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// `fg` at the shell's prompt brings the stopped menu back in its own mode; 0 then ends it,
// and the shell after it.
void continue_and_end_with_zero(Terminal& terminal) {
    terminal.send("fg\n");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return (terminal.mode().c_lflag & (ICANON | ECHO)) == 0; }, 5000));
    terminal.pump(200);
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    terminal.send("exit\n");
    EXPECT_TRUE(terminal.wait_exit(5000).has_value());
}

struct WayOut {
    const char* name;
    std::string keys;  // typed once the countdown shows
    int signal_number; // sent instead, when not 0
    int timeout;
    int ends_by_signal; // the signal the program ends by, 0 for exit status 0
};

std::ostream& operator<<(std::ostream& out, const WayOut& w) {
    return out << w.name;
}

class TerminalRestored : public testing::TestWithParam<WayOut> {};

TEST_P(TerminalRestored, SettingsAfterEqualSettingsBefore) {
    const WayOut& way = GetParam();
    MenuInstall install("Timeout=" + std::to_string(way.timeout) + "\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(way.timeout), 5000)) << terminal.screen();
    // While the menu runs, keys arrive one at a time without echo.
    struct termios running = terminal.mode();
    EXPECT_FALSE(same_mode(running, terminal.initial_mode()));
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    EXPECT_NE(running.c_oflag & OPOST, 0u);
    // Input translation as found, so that keys typed ahead suit whoever reads them next.
    const tcflag_t translation = ICRNL | INLCR | IGNCR;
    EXPECT_EQ(running.c_iflag & translation, terminal.initial_mode().c_iflag & translation);
    EXPECT_EQ(running.c_iflag & IXON, 0u); // Ctrl+S is a key, not a stop of all output

    if (way.signal_number != 0) {
        kill(terminal.pid(), way.signal_number);
    } else {
        terminal.send(way.keys);
    }
    auto status = terminal.wait_exit(10000);
    ASSERT_TRUE(status.has_value());
    if (way.ends_by_signal != 0) {
        ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
        EXPECT_EQ(WTERMSIG(*status), way.ends_by_signal);
        EXPECT_FALSE(terminal.screen_contains("Exit OS/2 Morvane")); // no end message
    } else {
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, TerminalRestored,
    testing::Values(
        WayOut{"zero", "0", 0, 30, 0}, WayOut{"escape", "\x1b", 0, 30, 0},
        WayOut{"timeout", "", 0, 1, 0}, WayOut{"ctrl_c", "\x03", 0, 30, SIGINT},
        WayOut{"ctrl_backslash", "\x1c", 0, 30, SIGQUIT},
        WayOut{"sigterm", "", SIGTERM, 30, SIGTERM}, WayOut{"sighup", "", SIGHUP, 30, SIGHUP},
        WayOut{"crash_segv", "", SIGSEGV, 30, SIGSEGV},
        WayOut{"crash_abort", "", SIGABRT, 30, SIGABRT},
        WayOut{"crash_bus", "", SIGBUS, 30, SIGBUS}, WayOut{"sigpipe", "", SIGPIPE, 30, SIGPIPE},
        WayOut{"sigusr1", "", SIGUSR1, 30, SIGUSR1}, WayOut{"sigusr2", "", SIGUSR2, 30, SIGUSR2},
        WayOut{"sigalrm", "", SIGALRM, 30, SIGALRM},
        WayOut{"sigvtalrm", "", SIGVTALRM, 30, SIGVTALRM},
        WayOut{"sigprof", "", SIGPROF, 30, SIGPROF}, WayOut{"sigxcpu", "", SIGXCPU, 30, SIGXCPU},
        WayOut{"sigxfsz", "", SIGXFSZ, 30, SIGXFSZ}, WayOut{"sigsys", "", SIGSYS, 30, SIGSYS},
        WayOut{"sigtrap", "", SIGTRAP, 30, SIGTRAP}, WayOut{"sigpoll", "", SIGPOLL, 30, SIGPOLL},
        WayOut{"sigrtmin", "", SIGRTMIN, 30, SIGRTMIN},
        WayOut{"sigrtmax", "", SIGRTMAX, 30, SIGRTMAX}));

TEST(TerminalMode, CommandRunsWithTheTerminalAsFoundAndCannotBreakIt) {
    MenuInstall install("");
    // The command sees the settings the program found, then leaves the terminal raw and
    // non-blocking (on the open file description it shares with the menu and the shell).
    write_file(install.dir.file("leave.sh"),
               "cd '" + install.dir.path() +
                   "'\nstty -g > during\nstty raw -echo\nperl -MFcntl -e "
                   "'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die' && "
                   "touch nonblocking\n");
    // Named from the menu's directory, where its commands run: an entry holds 126
    // characters, which a path of the test's could pass.
    write_file(install.dir.file("Morvane.INI"), "Menu2=Go raw!sh leave.sh\nTimeout=30\n");
    Terminal terminal(install.options());
    int found_flags = terminal.file_status_flags();
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    struct termios menu = terminal.mode();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return same_mode(terminal.mode(), menu) && terminal.count_in_transcript("\x1b[2J") == 2;
        },
        5000));
    terminal.pump(200);
    // The menu has its own mode back: Enter still beeps as a key of its own.
    EXPECT_TRUE(same_mode(terminal.mode(), menu));
    ASSERT_TRUE(std::ifstream(install.dir.file("nonblocking")).good());
    EXPECT_EQ(terminal.file_status_flags(), found_flags);
    EXPECT_EQ(found_flags & O_NONBLOCK, 0);
    terminal.send("\r");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 3000));
    terminal.send("0");
    auto status = terminal.wait_exit(5000);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
    EXPECT_EQ(terminal.file_status_flags(), found_flags);

    // What the command saw is what the terminal had before the program.
    TerminalOptions probe_options;
    probe_options.program = "/bin/sh";
    probe_options.arguments = {"/bin/sh", "-c", "stty -g > '" + install.dir.file("before") + "'"};
    Terminal probe(probe_options);
    ASSERT_TRUE(probe.wait_exit(5000).has_value());
    std::ifstream during(install.dir.file("during"));
    std::ifstream before(install.dir.file("before"));
    std::string during_text;
    std::string before_text;
    std::getline(during, during_text);
    std::getline(before, before_text);
    EXPECT_FALSE(during_text.empty());
    EXPECT_EQ(during_text, before_text);
}

TEST(TerminalMode, StoppedFromAShellAndContinuedTheMenuStillTakesSingleKeys) {
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.shell_options();
    Terminal terminal(options);
    ASSERT_TRUE(install.start_from_shell(terminal, 30)) << terminal.screen();
    terminal.send("\x1a"); // Ctrl+Z
    ASSERT_TRUE(terminal.wait_for_text("Stopped", 5000)) << terminal.screen();
    // Continued: a single key, without Enter and without echo, ends the menu.
    continue_and_end_with_zero(terminal);
}

// Shells without line editing of their own (dash) or whose line editing starts from the mode
// it finds (busybox sh) leave the terminal at their prompt as the stopped program left it:
// only the menu itself can give the prompt the terminal as it was found. For the same reason
// a job they continue with `fg` goes on in the mode it had. (bash continues any stopped job
// in a mode of its own, menu or no menu, so it cannot show what the menu does here.)
struct PlainShell {
    const char* name;
    std::vector<std::string> arguments; // the program first
    bool prompt_keeps_mode;             // the prompt reads in the mode the shell found
};

std::ostream& operator<<(std::ostream& out, const PlainShell& s) {
    return out << s.name;
}

// Where distributions put busybox: /bin on Debian, /usr/sbin on Fedora before its merge.
std::string busybox_program() {
    for (const char* path : {"/bin/busybox", "/usr/bin/busybox", "/usr/sbin/busybox"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "/bin/busybox";
}

const auto PLAIN_SHELLS =
    testing::Values(PlainShell{"dash", {"/bin/dash", "-i"}, true},
                    PlainShell{"busybox_sh", {busybox_program(), "sh", "-i"}, false});

// The shell on the terminal, prompt "prompt$ ", in the install's directory.
TerminalOptions plain_shell_options(const MenuInstall& install, const PlainShell& shell) {
    TerminalOptions options = install.options();
    options.program = shell.arguments[0];
    options.arguments = shell.arguments;
    options.environment["PS1"] = "prompt$ ";
    options.environment["ENV"] = std::nullopt;
    return options;
}

class StoppedFromAPlainShell : public testing::TestWithParam<PlainShell> {};

TEST_P(StoppedFromAPlainShell, ThePromptHasTheTerminalAsFound) {
    const PlainShell& shell = GetParam();
    ASSERT_EQ(access(shell.arguments[0].c_str(), X_OK), 0)
        << shell.arguments[0] << " is missing (see debian-packages.txt)";
    MenuInstall install("Timeout=30\n");
    Terminal terminal(plain_shell_options(install, shell));
    std::string found = install.dir.file("found");
    std::string after = install.dir.file("after");
    ASSERT_TRUE(terminal.wait_for_text("prompt$", 5000)) << terminal.screen();
    terminal.send("stty -g > " + shell_quoted(found) + "; " + shell_quoted(install.program) + "\n");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("\x1a"); // Ctrl+Z
    ASSERT_TRUE(terminal.wait_for_text("Stopped", 5000)) << terminal.screen();
    terminal.pump(200);
    if (shell.prompt_keeps_mode) {
        EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
    }
    // What a command typed at the prompt gets.
    terminal.send("stty -g > " + shell_quoted(after) + "\n");
    ASSERT_TRUE(terminal.wait_until([&] { return !read_file(after).empty(); }, 5000))
        << terminal.screen();
    terminal.pump(100);
    EXPECT_FALSE(read_file(found).empty());
    EXPECT_EQ(read_file(after), read_file(found));
    continue_and_end_with_zero(terminal);
}

INSTANTIATE_TEST_SUITE_P(Shells, StoppedFromAPlainShell, PLAIN_SHELLS);

// A command that sets a mode of its own is stopped with Ctrl+Z: after `fg` it goes on in its
// own mode, neither in the menu's nor in the one the menu found.
class CommandStoppedUnderAPlainShell : public testing::TestWithParam<PlainShell> {};

TEST_P(CommandStoppedUnderAPlainShell, GoesOnInItsOwnModeAfterFg) {
    const PlainShell& shell = GetParam();
    ASSERT_EQ(access(shell.arguments[0].c_str(), X_OK), 0)
        << shell.arguments[0] << " is missing (see debian-packages.txt)";
    MenuInstall install("");
    write_file(install.dir.file("own-mode.sh"),
               "cd '" + install.dir.path() +
                   "'\nstty -echo kill ^P\nstty -g > before\necho command-ready\n"
                   "read line\nstty -g > after\necho \"command got [$line]\"\n");
    write_file(install.dir.file("Morvane.INI"),
               "Menu2=Own mode!sh own-mode.sh\nTimeout=30\nPause=ON\n");
    Terminal terminal(plain_shell_options(install, shell));
    ASSERT_TRUE(install.start_from_shell(terminal, 30)) << terminal.screen();
    struct termios menu = terminal.mode();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_for_text("command-ready", 5000)) << terminal.screen();
    terminal.pump(200);
    struct termios command = terminal.mode();
    ASSERT_EQ(command.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON));
    ASSERT_FALSE(same_mode(command, menu));
    ASSERT_FALSE(same_mode(command, terminal.initial_mode()));
    terminal.send("\x1a"); // Ctrl+Z, to the command's group
    ASSERT_TRUE(terminal.wait_for_text("Stopped", 5000)) << terminal.screen();
    terminal.send("fg\n");
    terminal.pump(500);
    EXPECT_TRUE(same_mode(terminal.mode(), command));
    // The command reads its line in its own mode: a whole line, without echo.
    terminal.send("go on\r");
    ASSERT_TRUE(terminal.wait_for_text("command got [go on]", 5000)) << terminal.screen();
    EXPECT_FALSE(terminal.screen_contains("go oncommand got")) << terminal.screen();
    EXPECT_EQ(read_file(install.dir.file("after")), read_file(install.dir.file("before")));
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    // Then the menu has its own mode back.
    terminal.send(" ");
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return !terminal.screen_contains("Press any key") && same_mode(terminal.mode(), menu);
        },
        5000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    terminal.send("exit\n");
    EXPECT_TRUE(terminal.wait_exit(5000).has_value());
}

INSTANTIATE_TEST_SUITE_P(Shells, CommandStoppedUnderAPlainShell, PLAIN_SHELLS);

TEST(TerminalMode, CtrlZInsideACommandStopsBothAndFgGivesTheCommandTheTerminalAgain) {
    MenuInstall install("Menu2=Wait!sleep 30\nTimeout=30\n");
    TerminalOptions options = install.shell_options();
    Terminal terminal(options);
    ASSERT_TRUE(install.start_from_shell(terminal, 30)) << terminal.screen();
    terminal.send("2");
    terminal.pump(500);
    terminal.send("\x1a"); // Ctrl+Z, to the command's group
    ASSERT_TRUE(terminal.wait_for_text("Stopped", 5000)) << terminal.screen();
    terminal.send("fg\n");
    terminal.pump(500);
    // The command has the terminal again: Ctrl+C ends it, not the menu, which redraws.
    terminal.send("\x03");
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.count_in_transcript("\x1b[2J") == 2; }, 5000))
        << terminal.screen();
    terminal.pump(200);
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    terminal.send("exit\n");
    EXPECT_TRUE(terminal.wait_exit(5000).has_value());
}

TEST(TerminalMode, CtrlCInsideACommandEndsTheCommandNotTheMenu) {
    MenuInstall install("Menu2=Wait!sleep 30\nTimeout=30\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("2");
    terminal.pump(500);
    terminal.send("\x03");
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.count_in_transcript("\x1b[2J") == 2; }, 5000));
    EXPECT_TRUE(terminal.running());
    terminal.send("0");
    auto status = terminal.wait_exit(5000);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

} // namespace
