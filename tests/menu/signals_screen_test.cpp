// Signals: what the caller ignored stays ignored, every ending signal gives the terminal
// back as found, and a command running when the menu is ended goes with it.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// One letter for the state of `pid` from /proc ('T' stopped, 'Z' zombie...); 0 when gone.
char process_state(pid_t pid) {
    std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Gone, or a zombie that only waits for whoever adopted it to reap it.
bool process_gone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    return process_state(pid) == 'Z';
}

struct Ignored {
    const char* name;
    const char* trap_name; // the signal the caller ignores, as the shell's trap names it
    std::string keys;      // typed to raise it from the terminal, or
    int signal_number;     // sent to the menu
};

std::ostream& operator<<(std::ostream& out, const Ignored& i) {
    return out << i.name;
}

class IgnoredAtStart : public testing::TestWithParam<Ignored> {};

TEST_P(IgnoredAtStart, StaysIgnoredWhileTheOtherSignalsStillRestoreTheTerminal) {
    const Ignored& ignored = GetParam();
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = install.options();
    options.program = "/bin/sh";
    options.arguments = {"sh", "-c",
                         std::string("trap '' ") + ignored.trap_name + "; exec '" +
                             install.program + "'"};
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    if (ignored.signal_number != 0) {
        kill(terminal.pid(), ignored.signal_number);
    } else {
        terminal.send(ignored.keys);
    }
    terminal.pump(500);
    ASSERT_TRUE(terminal.running());
    EXPECT_EQ(terminal.mode().c_lflag & (ICANON | ECHO), 0u); // still the menu's mode
    // The menu still works, and a signal it handles still gives the terminal back.
    terminal.send("7");
    EXPECT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 3000));
    kill(terminal.pid(), SIGUSR2);
    auto status = terminal.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGUSR2) << *status;
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, IgnoredAtStart,
    testing::Values(Ignored{"int_sent", "INT", "", SIGINT}, Ignored{"ctrl_c", "INT", "\x03", 0},
                    Ignored{"hup", "HUP", "", SIGHUP}, Ignored{"term", "TERM", "", SIGTERM},
                    Ignored{"ctrl_backslash", "QUIT", "\x1c", 0},
                    Ignored{"ctrl_z", "TSTP", "\x1a", 0}, Ignored{"usr1", "USR1", "", SIGUSR1},
                    Ignored{"pipe", "PIPE", "", SIGPIPE}));

TEST(ClosedPipe, OutputIntoAPipeThatClosesEndsByItsSignalWithTheTerminalAsFound) {
    MenuInstall install("Menu2=Nothing!true\nTimeout=30\n");
    TerminalOptions options = install.options();
    options.program = "/bin/bash";
    options.arguments = {"bash", "-c",
                         "'" + install.program +
                             "' | true; echo \"menu-status=${PIPESTATUS[0]}\"; sleep 30"};
    Terminal terminal(options);
    terminal.pump(300);
    // A few redraws, so that the menu writes into the closed pipe before any exit.
    for (int redraw = 0; redraw < 40 && !terminal.screen_contains("menu-status="); ++redraw) {
        terminal.send("2");
        terminal.pump(150);
    }
    ASSERT_TRUE(terminal.wait_for_text("menu-status=", 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("menu-status=" + std::to_string(128 + SIGPIPE)))
        << terminal.screen();
    // Read while the shell still holds the terminal, so the mode is the menu's doing.
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

struct EndedDuringCommand {
    const char* name;
    int signal_number;
    const char* command; // writes the pid to watch into the file "watch"
};

std::ostream& operator<<(std::ostream& out, const EndedDuringCommand& e) {
    return out << e.name;
}

// Started from a shell that stays, as from a boot script: the menu leads no session, so
// nothing but the menu itself ends the command. The file "menu" gets the menu's pid.
TerminalOptions menu_under_a_shell(const MenuInstall& install) {
    TerminalOptions options = install.options();
    options.program = "/bin/sh";
    options.arguments = {"sh", "-c",
                         "sh -c 'echo $$ > menu; exec \"$0\"' '" + install.program +
                             "'; echo \"menu-status=$?\"; sleep 30"};
    return options;
}

class EndedWhileACommandRuns : public testing::TestWithParam<EndedDuringCommand> {};

TEST_P(EndedWhileACommandRuns, CommandEndsTooAndTheTerminalIsAsFound) {
    const EndedDuringCommand& ended = GetParam();
    MenuInstall install("");
    // In the menu's directory, where its commands run: no path of the test's in the entry,
    // which holds 126 characters.
    write_file(install.dir.file("Morvane.INI"),
               std::string("Menu2=Run!stty raw -echo; ") + ended.command + "\nTimeout=30\n");
    Terminal terminal(menu_under_a_shell(install));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    pid_t menu = static_cast<pid_t>(std::stol(first_line(install.dir.file("menu"))));
    terminal.send("2");
    std::string watch_file = install.dir.file("watch");
    ASSERT_TRUE(terminal.wait_until([&] { return !first_line(watch_file).empty(); }, 5000));
    terminal.pump(100);
    pid_t watched = static_cast<pid_t>(std::stol(first_line(watch_file)));
    ASSERT_FALSE(process_gone(watched));

    auto start = Clock::now();
    kill(menu, ended.signal_number);
    ASSERT_TRUE(terminal.wait_for_text("menu-status=", 6000)) << terminal.screen();
    EXPECT_TRUE(
        terminal.screen_contains("menu-status=" + std::to_string(128 + ended.signal_number)))
        << terminal.screen();
    // A short wait for the command, a kill for one that will not go: bounded either way.
    EXPECT_LT(seconds_since(start), 4.0);
    EXPECT_TRUE(process_gone(watched));
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedWhileACommandRuns,
    testing::Values(EndedDuringCommand{"term", SIGTERM, "echo $$ > watch; exec sleep 30"},
                    EndedDuringCommand{"hup", SIGHUP, "echo $$ > watch; exec sleep 30"},
                    // The shell stays between: all of the command's process group goes.
                    EndedDuringCommand{"term_shell_and_child", SIGTERM,
                                       "sleep 30 & echo $! > watch; wait; sleep 30"},
                    // Deaf to the signal passed on: killed after the short wait.
                    EndedDuringCommand{"term_ignored", SIGTERM,
                                       "trap '' TERM HUP; echo $$ > watch; exec sleep 30"},
                    EndedDuringCommand{"hup_ignored", SIGHUP,
                                       "trap '' TERM HUP; echo $$ > watch; exec sleep 30"},
                    // The shell dies of the signal; its child, deaf to it, is killed with
                    // the rest of the group.
                    EndedDuringCommand{
                        "term_shell_dies_child_ignores", SIGTERM,
                        "(trap '' TERM HUP; exec sleep 30) & echo $! > watch; wait"}));

struct ShellEnded {
    const char* name;
    const char* shell; // entry 1's COMSPEC: an interactive shell with job control
    int signal_number;
};

std::ostream& operator<<(std::ostream& out, const ShellEnded& e) {
    return out << e.name;
}

class ShellEndedWithTheMenu : public testing::TestWithParam<ShellEnded> {};

// An interactive shell moves into a process group of its own, and so does each of its jobs:
// neither is in the command's group any more, and neither may be left on the terminal,
// running what is typed there, once the menu has been ended.
TEST_P(ShellEndedWithTheMenu, AndItsJobsToo) {
    const ShellEnded& ended = GetParam();
    MenuInstall install("Timeout=30\n");
    TerminalOptions options = menu_under_a_shell(install);
    options.environment["COMSPEC"] = ended.shell;
    options.environment["PS1"] = "shell$ ";
    options.environment["ENV"] = std::nullopt;
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    pid_t menu = static_cast<pid_t>(std::stol(first_line(install.dir.file("menu"))));
    terminal.send("1");
    ASSERT_TRUE(terminal.wait_for_text("shell$", 5000)) << terminal.screen();
    terminal.send(SHELL_AND_JOB_PIDS);
    int shell = 0;
    int job = 0;
    ASSERT_TRUE(terminal.wait_until(
        [&] { return shell_and_job_pids(terminal.transcript(), &shell, &job); }, 5000))
        << terminal.screen();
    ASSERT_NE(getpgid(shell), getpgid(menu)) << "the shell kept the menu's group";
    ASSERT_FALSE(process_gone(job));

    auto start = Clock::now();
    kill(menu, ended.signal_number);
    ASSERT_TRUE(terminal.wait_for_text("menu-status=", 8000)) << terminal.screen();
    EXPECT_LT(seconds_since(start), 4.0);
    auto gone = [&] { return process_gone(shell) && process_gone(job); };
    EXPECT_TRUE(terminal.wait_until(gone, 2000))
        << "left behind: shell " << shell << (process_gone(shell) ? " gone" : " running")
        << ", job " << job << (process_gone(job) ? " gone" : " running");
    kill(shell, SIGKILL);
    kill(job, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ShellEndedWithTheMenu,
    testing::Values(ShellEnded{"sh_term", "/bin/sh -i", SIGTERM},
                    ShellEnded{"dash_hup", "dash -i", SIGHUP},
                    // bash ignores SIGTERM when interactive: killed after the short wait.
                    ShellEnded{"bash_term", "bash --norc -i", SIGTERM},
                    ShellEnded{"bash_hup", "bash --norc -i", SIGHUP}),
    [](const testing::TestParamInfo<ShellEnded>& param) { return std::string(param.param.name); });

// A process of the command that someone stopped when the menu is ended: continued, it hears
// the signal passed on, and its own handler runs, rather than being killed unheard after the
// wait. (The menu sees only its own child stop, and ends a command stopped where nobody can
// continue it, as here; it does not see a process that the shell between waits for.)
TEST(EndedWhileACommandIsStopped, TheCommandsOwnHandlerRuns) {
    MenuInstall install("");
    write_file(install.dir.file("stoppable.sh"),
               "cd '" + install.dir.path() +
                   "'\ntrap 'echo got-term > heard; exit 0' TERM\necho $$ > watch\n"
                   "while :; do sleep 0.1; done\n");
    write_file(install.dir.file("Morvane.INI"), "Menu2=Run!sh stoppable.sh; true\nTimeout=30\n");
    Terminal terminal(menu_under_a_shell(install));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    pid_t menu = static_cast<pid_t>(std::stol(first_line(install.dir.file("menu"))));
    terminal.send("2");
    std::string watch_file = install.dir.file("watch");
    ASSERT_TRUE(terminal.wait_until([&] { return !first_line(watch_file).empty(); }, 5000));
    pid_t watched = static_cast<pid_t>(std::stol(first_line(watch_file)));
    pid_t group = getpgid(watched);
    ASSERT_GT(group, 0);
    ASSERT_NE(group, getpgid(menu)); // a group of its own
    ASSERT_NE(group, watched);       // below the shell that the menu started
    ASSERT_EQ(kill(watched, SIGSTOP), 0);
    ASSERT_TRUE(terminal.wait_until([&] { return process_state(watched) == 'T'; }, 10000))
        << "state '" << process_state(watched) << "' of " << watched << " in group " << group
        << ", menu " << menu << ": " << first_line("/proc/" + std::to_string(watched) + "/stat");
    terminal.pump(200);
    ASSERT_EQ(process_state(watched), 'T');

    auto start = Clock::now();
    kill(menu, SIGTERM);
    ASSERT_TRUE(terminal.wait_for_text("menu-status=", 6000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("menu-status=" + std::to_string(128 + SIGTERM)))
        << terminal.screen();
    EXPECT_LT(seconds_since(start), 4.0);
    EXPECT_EQ(read_file(install.dir.file("heard")), "got-term\n");
    EXPECT_TRUE(process_gone(watched));
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

} // namespace
