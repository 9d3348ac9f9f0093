// A command that stops, and a menu that ends while a command runs: who continues a stopped
// command, that nothing of a command goes on once the menu has ended, and who has the
// terminal, in which mode, afterwards.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string STOPPED_ENDED =
    "The command was stopped and nobody can continue it here: it was ended.";
const std::string CLEAR = "\x1b[2J";

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

pid_t pid_in(const std::string& path) {
    std::string line = first_line(path);
    return line.empty() ? 0 : static_cast<pid_t>(std::stol(line));
}

// State letter, parent and process group of `pid` from /proc; false when it is gone.
bool process_stat(pid_t pid, char* state, int* group) {
    std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    int parent = 0;
    return close != std::string::npos &&
           std::sscanf(stat.c_str() + close + 1, " %c %d %d", state, &parent, group) == 3;
}

char process_state(pid_t pid) {
    char state = 0;
    int group = 0;
    return process_stat(pid, &state, &group) ? state : 0;
}

// The processes of `group` that still run (or are stopped); zombies do not count.
std::vector<pid_t> live_members(pid_t group) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (dirent* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        char state = 0;
        int member_of = 0;
        if (pid > 0 && process_stat(pid, &state, &member_of) && member_of == group &&
            state != 'Z') {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

// Entry 2 runs `command` in the install's directory, the menu's own, where every test here
// starts it: no path of the test's goes in the entry, which holds 126 characters.
void write_entry(const MenuInstall& install, const std::string& command, int timeout) {
    write_file(install.dir.file("Morvane.INI"),
               "Menu2=Run!" + command + "\nTimeout=" + std::to_string(timeout) + "\n");
}

// Stopped where nobody can continue the command: the menu leads its session on the
// terminal, as at boot.
struct StopAtBoot {
    const char* name;
    std::string command;
    std::string wait_text;   // on the screen before the keys are typed, or
    std::string stopped_pid; // a file with the pid of a process to see stopped first
    std::string keys;        // then typed
    bool ended;              // the menu ends the command and says so
    std::vector<std::string> shown;
    std::string script = ""; // script.sh in the menu's directory, for the command to run
};

std::ostream& operator<<(std::ostream& out, const StopAtBoot& s) {
    return out << s.name;
}

class StoppedAtBoot : public testing::TestWithParam<StopAtBoot> {};

TEST_P(StoppedAtBoot, TheMenuComesBackAndItsCountdownEnds) {
    const StopAtBoot& stop = GetParam();
    MenuInstall install("");
    write_entry(install, stop.command, 4);
    if (!stop.script.empty()) {
        write_file(install.dir.file("script.sh"), stop.script);
    }
    TerminalOptions options = install.options();
    options.environment["PS1"] = "prompt$ ";
    options.environment["THIEF"] = MORVANE_FOREGROUND_THIEF;
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(4), 5000)) << terminal.screen();
    terminal.send("2");
    if (!stop.wait_text.empty()) {
        ASSERT_TRUE(terminal.wait_for_text(stop.wait_text, 10000)) << terminal.screen();
        terminal.pump(200);
    }
    if (!stop.stopped_pid.empty()) {
        std::string file = install.dir.file(stop.stopped_pid);
        ASSERT_TRUE(terminal.wait_until(
            [&] { return pid_in(file) > 0 && process_state(pid_in(file)) == 'T'; }, 10000));
    }
    terminal.send(stop.keys);
    // Drawn again, and counting down from the full timeout.
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.count_in_transcript(CLEAR) == 2; }, 15000))
        << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript(STOPPED_ENDED), stop.ended ? 1 : 0)
        << terminal.transcript();
    for (const std::string& text : stop.shown) {
        EXPECT_GE(terminal.count_in_transcript(text), 1) << text << ": " << terminal.transcript();
    }
    auto status = terminal.wait_exit(15000);
    EXPECT_TRUE(exited_with_zero(status)) << (status ? *status : -1);
    EXPECT_EQ(terminal.count_in_transcript(countdown_text(4)), 2) << terminal.transcript();
    EXPECT_TRUE(terminal.screen_contains("Timeout reached")) << terminal.screen();
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedAtBoot,
    testing::Values(
        StopAtBoot{"kill_stop_itself", "kill -STOP $$; echo not-ended", "", "", "", true, {}},
        // Interactive bash ignores Ctrl+Z; `suspend` stops it with SIGSTOP.
        StopAtBoot{"bash_suspend",
                   "exec bash --norc --noprofile -i",
                   "prompt$",
                   "",
                   "suspend\n",
                   true,
                   {}},
        // Nobody does job control here: a job-control stop is undone at once.
        StopAtBoot{
            "kill_tstp_itself", "kill -TSTP $$; echo went-on", "", "", "", false, {"went-on"}},
        // A process stopped below the shell, which waits for it: Ctrl+Z frees it.
        StopAtBoot{"ctrl_z_frees_a_process_the_shell_waits_for",
                   "sh -c 'echo $$ > inner; kill -STOP $$; echo freed'; echo after-inner",
                   "",
                   "inner",
                   "\x1a",
                   false,
                   {"freed", "after-inner"}},
        // A process of the command took the foreground; the shell, reading, is stopped by
        // SIGTTIN: it gets the terminal back with the stop undone, and reads its line.
        StopAtBoot{"ttin_after_the_foreground_was_taken",
                   "sh script.sh",
                   "reading",
                   "",
                   "typed\r",
                   false,
                   {"read [typed]"},
                   "\"$THIEF\" 0 60 thief &\n"
                   "while [ ! -s thief ]; do sleep 0.05; done\n"
                   "echo reading\nread -r line\nkill $!\necho \"read [$line]\"\n"}));

// With --console each menu leads a session of its own on its console.
TEST(StoppedOnAConsole, TheMenuComesBackAndItsCountdownEnds) {
    MenuInstall install("");
    write_entry(install, "kill -STOP $$", 4);
    ConsolePty console;
    DetachedProgram program(install.program, {"morvane", "--console=" + console.path()},
                            install.dir.path());
    ASSERT_TRUE(console.wait_for_text(countdown_text(4), 6000)) << console.screen();
    console.send("2");
    ASSERT_TRUE(
        console.wait_until([&] { return console.count_in_transcript(STOPPED_ENDED) == 1; }, 10000))
        << console.transcript();
    ASSERT_TRUE(console.wait_until([&] { return console.count_in_transcript(CLEAR) == 2; }, 5000))
        << console.transcript();
    EXPECT_TRUE(exited_with_zero(program.wait_exit(15000)));
    EXPECT_TRUE(console.wait_for_text("Timeout reached", 3000)) << console.screen();
}

// Under a shell with job control the stop travels up: the shell shows the menu stopped, and
// `fg` continues the command in the mode it had, whatever the shell's own.
struct StopUnderShell {
    const char* name;
    bool stops_itself; // kill -STOP $$, else Ctrl+Z typed while it reads
};

std::ostream& operator<<(std::ostream& out, const StopUnderShell& s) {
    return out << s.name;
}

class StoppedUnderAShell : public testing::TestWithParam<StopUnderShell> {};

TEST_P(StoppedUnderAShell, FgContinuesTheCommandInItsOwnMode) {
    const StopUnderShell& stop = GetParam();
    MenuInstall install("");
    write_file(install.dir.file("own-mode.sh"),
               "cd " + shell_quoted(install.dir.path()) +
                   "\nstty -echo kill ^P\nstty -g > before\n" +
                   (stop.stops_itself ? "kill -STOP $$\n" : "") +
                   "echo command-ready\nread line\nstty -g > after\n"
                   "echo \"command got [$line]\"\n");
    write_entry(install, "exec sh own-mode.sh", 30);
    Terminal terminal(install.shell_options());
    ASSERT_TRUE(install.start_from_shell(terminal, 30)) << terminal.screen();
    struct termios menu = terminal.mode();
    terminal.send("2");
    if (!stop.stops_itself) {
        ASSERT_TRUE(terminal.wait_for_text("command-ready", 5000)) << terminal.screen();
        terminal.pump(200);
        terminal.send("\x1a");
    }
    ASSERT_TRUE(terminal.wait_for_text("Stopped", 10000)) << terminal.screen();
    ASSERT_FALSE(read_file(install.dir.file("before")).empty());
    terminal.send("fg\n");
    ASSERT_TRUE(terminal.wait_for_text("command-ready", 5000)) << terminal.screen();
    terminal.pump(500);
    terminal.send("go on\r");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.count_in_transcript("command got [go on]") == 1; }, 5000))
        << terminal.screen();
    EXPECT_EQ(read_file(install.dir.file("after")), read_file(install.dir.file("before")));
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return terminal.count_in_transcript(CLEAR) == 2 && same_mode(terminal.mode(), menu);
        },
        5000))
        << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    terminal.send("exit\n");
    EXPECT_TRUE(terminal.wait_exit(5000).has_value());
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedUnderAShell,
                         testing::Values(StopUnderShell{"kill_stop_itself", true},
                                         StopUnderShell{"ctrl_z", false}));

// Continued while a command runs (`kill -CONT`, `bg` of a job that was not stopped): the
// terminal is the command's, and stays in the command's mode; the menu takes its own back
// only once the command has ended.
TEST(ContinuedUnderAShell, WhileACommandRunsTheTerminalStaysInItsMode) {
    MenuInstall install("");
    write_entry(install,
                "kill -CONT $PPID; echo command-ready; read -r line; echo \"command got [$line]\"",
                30);
    Terminal terminal(install.shell_options());
    ASSERT_TRUE(install.start_from_shell(terminal, 30)) << terminal.screen();
    struct termios menu = terminal.mode();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.count_in_transcript("command-ready") == 1; }, 5000))
        << terminal.screen();
    terminal.pump(300);
    EXPECT_NE(terminal.mode().c_lflag & ICANON, 0u) << "the menu's mode while the command reads";
    EXPECT_NE(terminal.mode().c_lflag & ECHO, 0u) << "the menu's mode while the command reads";
    terminal.send("go on\r");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.count_in_transcript("command got [go on]") == 1; }, 5000))
        << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript("go on"), 2) << "echoed as typed, then the command's";
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return terminal.count_in_transcript(CLEAR) == 2 && same_mode(terminal.mode(), menu);
        },
        5000))
        << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript("Stopped"), 0) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    terminal.send("exit\n");
    EXPECT_TRUE(terminal.wait_exit(5000).has_value());
}

// The line that says a stopped command was ended stands its two seconds before the menu is
// drawn over it, however many signals (a resize) come meanwhile.
TEST(StoppedAtBootLine, StandsItsTwoSecondsThroughAResize) {
    MenuInstall install("");
    write_entry(install, "kill -STOP $$", 30);
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.count_in_transcript(STOPPED_ENDED) == 1; }, 10000))
        << terminal.transcript();
    auto shown = std::chrono::steady_clock::now();
    terminal.pump(300);
    terminal.resize(30, 100);
    terminal.pump(300);
    terminal.resize(25, 80);
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.count_in_transcript(CLEAR) == 2; }, 10000))
        << terminal.transcript();
    auto stood = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - shown)
                     .count();
    EXPECT_GE(stood, 1800) << "drawn over after " << stood << " ms";
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// A shell with job control starts the menu and is killed; the menu goes to a subreaper of
// the same session (a service manager, a terminal multiplexer), which does no job control:
// nobody would continue the menu if it stopped with its command. A stop is undone, as at
// boot.
TEST(AdoptedBySubreaper, AStopIsUndoneAsWhereNobodyDoesJobControl) {
    MenuInstall install("");
    write_entry(install, "kill -TSTP $$; echo went-on", 30);
    TerminalOptions options = install.shell_options();
    options.program = "/bin/sh";
    options.arguments = {"sh", "-c", "bash --norc --noprofile -i; exec sleep 60"};
    options.in_child = [] { prctl(PR_SET_CHILD_SUBREAPER, 1); };
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text("prompt$", 5000)) << terminal.screen();
    terminal.send("echo $$ > shell; sh -c 'echo $$ > menu; exec \"$0\"' " +
                  shell_quoted(install.program) + "\n");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    pid_t shell = pid_in(install.dir.file("shell"));
    pid_t menu = pid_in(install.dir.file("menu"));
    ASSERT_GT(shell, 0);
    ASSERT_GT(menu, 0);
    ASSERT_EQ(kill(shell, SIGKILL), 0);
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            std::string stat = first_line("/proc/" + std::to_string(menu) + "/stat");
            std::size_t close = stat.rfind(')');
            char state = 0;
            int parent = 0;
            return close != std::string::npos &&
                   std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                   parent == terminal.pid();
        },
        5000))
        << "the menu was not adopted by the subreaper";
    terminal.send("2");
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.count_in_transcript(CLEAR) == 2; }, 10000))
        << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript("went-on"), 1) << terminal.transcript();
    EXPECT_NE(process_state(menu), 'T');
    terminal.send("0");
    EXPECT_TRUE(terminal.wait_for_text("Exit OS/2 Morvane", 5000)) << terminal.screen();
    // Ended, left for the subreaper to reap.
    EXPECT_TRUE(terminal.wait_until(
        [&] {
            char state = process_state(menu);
            return state == 0 || state == 'Z';
        },
        5000));
}

// The menu as a boot script runs it, with a line to read after it: the file "menu" gets the
// menu's pid.
TerminalOptions script_around_menu(const MenuInstall& install) {
    TerminalOptions options = install.options();
    options.program = "/bin/sh";
    options.arguments = {"sh", "-c",
                         "sh -c 'echo $$ > menu; exec \"$0\"' " + shell_quoted(install.program) +
                             "; echo \"menu-status=$?\"; read line; echo \"got:$line\"; sleep 30"};
    return options;
}

// After the menu has ended with `menu_status` (as the shell reports it): the terminal is as
// found and the script's, which reads its line; `group` has nothing left, and nothing writes
// after the menu.
void expect_terminal_given_back(Terminal& terminal, int menu_status, pid_t group) {
    ASSERT_TRUE(terminal.wait_for_text("menu-status=", 8000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("menu-status=" + std::to_string(menu_status)))
        << terminal.screen();
    EXPECT_TRUE(same_mode(terminal.mode(), terminal.initial_mode()));
    std::size_t ended_at = terminal.transcript().find("menu-status=");
    if (group > 0) {
        EXPECT_TRUE(live_members(group).empty());
    }
    terminal.send("typed-for-the-script\r");
    ASSERT_TRUE(terminal.wait_for_text("got:typed-for-the-script", 5000)) << terminal.screen();
    terminal.pump(600);
    EXPECT_EQ(terminal.transcript().find("tick", ended_at), std::string::npos)
        << terminal.transcript().substr(ended_at);
}

// While a command writes, the menu is ended by `end`; the command goes with it.
void end_menu_during_a_command(const std::function<void(pid_t menu)>& end, int signal_number) {
    MenuInstall install("");
    write_entry(install, "stty raw -echo; echo $$ > watch; while :; do echo tick; sleep 0.2; done",
                30);
    Terminal terminal(script_around_menu(install));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    pid_t menu = pid_in(install.dir.file("menu"));
    ASSERT_GT(menu, 0);
    terminal.send("2");
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.count_in_transcript("tick") >= 2; }, 5000))
        << terminal.screen();
    pid_t group = getpgid(pid_in(install.dir.file("watch")));
    ASSERT_GT(group, 0);
    ASSERT_NE(group, getpgid(menu));
    end(menu);
    expect_terminal_given_back(terminal, 128 + signal_number, group);
}

class EndedDuringACommand : public testing::TestWithParam<int> {};

TEST_P(EndedDuringACommand, TheCommandEndsAndTheCallerHasTheTerminal) {
    int signal_number = GetParam();
    end_menu_during_a_command([&](pid_t menu) { kill(menu, signal_number); }, signal_number);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedDuringACommand,
                         testing::Values(SIGUSR1, SIGALRM, SIGSEGV, SIGTERM),
                         [](const testing::TestParamInfo<int>& case_info) {
                             return std::string(sigabbrev_np(case_info.param));
                         });

#if defined(__x86_64__)
// A real crash with no stack left to handle it on, as after a stack overflow: the menu is
// made to jump to address 0 with its stack pointer there too.
void crash_without_a_stack(pid_t menu) {
    ASSERT_EQ(ptrace(PTRACE_ATTACH, menu, nullptr, nullptr), 0) << std::strerror(errno);
    int status = 0;
    ASSERT_EQ(waitpid(menu, &status, __WALL), menu);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    struct user_regs_struct registers;
    ASSERT_EQ(ptrace(PTRACE_GETREGS, menu, nullptr, &registers), 0) << std::strerror(errno);
    registers.orig_rax = static_cast<unsigned long long>(-1); // no system call to restart
    registers.rip = 0;
    registers.rsp = 64;
    ASSERT_EQ(ptrace(PTRACE_SETREGS, menu, nullptr, &registers), 0) << std::strerror(errno);
    ASSERT_EQ(ptrace(PTRACE_DETACH, menu, nullptr, nullptr), 0) << std::strerror(errno);
}

TEST(CrashDuringACommand, WithoutAStackToHandleItOn) {
    end_menu_during_a_command(crash_without_a_stack, SIGSEGV);
}
#endif

// A command leaves a process that takes the terminal's foreground for itself once the menu
// is back; the menu's end, by its countdown or by a signal, still gives the terminal back as
// found to whoever started the menu.
struct KilledAtEnd {
    std::string pid_file;
    ~KilledAtEnd() {
        if (pid_t pid = pid_in(pid_file); pid > 0) {
            kill(pid, SIGKILL);
        }
    }
};

class ForegroundTaken : public testing::TestWithParam<int> {};

TEST_P(ForegroundTaken, TheMenuTakesItBackToRestoreTheMode) {
    int signal_number = GetParam();
    MenuInstall install("");
    // The helper by a short name of the test's: its path in the build tree may be longer
    // than an entry holds.
    ASSERT_EQ(symlink(MORVANE_FOREGROUND_THIEF, install.dir.file("thief-program").c_str()), 0);
    write_entry(install, "./thief-program 1500 60 thief &", signal_number == 0 ? 6 : 30);
    KilledAtEnd thief{install.dir.file("thief")};
    Terminal terminal(script_around_menu(install));
    ASSERT_TRUE(terminal.wait_for_text("Seconds until automatic startup", 5000))
        << terminal.screen();
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_until([&] { return pid_in(thief.pid_file) > 0; }, 8000))
        << terminal.screen();
    ASSERT_EQ(terminal.count_in_transcript("menu-status="), 0) << terminal.screen();
    ASSERT_EQ(terminal.count_in_transcript(CLEAR), 2) << terminal.screen(); // back before
    ASSERT_EQ(terminal.mode().c_lflag & (ICANON | ECHO), 0u);               // the menu's mode
    if (signal_number != 0) {
        kill(pid_in(install.dir.file("menu")), signal_number);
    } else {
        ASSERT_TRUE(terminal.wait_for_text("Timeout reached", 15000)) << terminal.screen();
    }
    expect_terminal_given_back(terminal, signal_number == 0 ? 0 : 128 + signal_number, 0);
    EXPECT_NE(terminal.mode().c_lflag & ECHO, 0u);
    EXPECT_NE(terminal.mode().c_lflag & ICANON, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, ForegroundTaken, testing::Values(0, SIGTERM),
                         [](const testing::TestParamInfo<int>& case_info) {
                             return case_info.param == 0
                                        ? std::string("countdown")
                                        : std::string(sigabbrev_np(case_info.param));
                         });

} // namespace
