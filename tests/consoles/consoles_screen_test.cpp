// One menu on several consoles (--console=DEVICE,...), as the people at them see it: each
// console a pseudo-terminal the program opens by name, the program itself started as a
// boot service starts it, without a terminal of its own.
#include "support/clock.h"
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Entry 2 says where it runs, 3 reads a line from its controlling terminal, 4 has no
// command, 5 waits to be interrupted.
const std::string ENTRIES = "Menu2=Where!echo \"ran on $(tty)\"\n"
                            "Menu3=Read!read -r line </dev/tty && echo \"got $line\"\n"
                            "Menu4=Shown only\n"
                            "Menu5=Sleep!echo \"sleeping in $$\"; sleep 30; echo after sleep\n";
const std::string CLEAR = "\x1b[H\x1b[2J";
const std::string POSITION_REQUEST = "\x1b[6n";
// A menu asks for the cursor position twice: first of all, so that a line that echoes
// gives the request back before any text of the menu, and once the menu is drawn.
constexpr int POSITION_REQUESTS = 2;
const std::string COUNTDOWN = "Seconds until automatic startup";

// How soon a console that lost has ended after the deciding key: at once, with room for a
// loaded machine.
constexpr long long LOSER_END_MS = 1000;

using Consoles = std::vector<std::unique_ptr<ConsolePty>>;

// `count` consoles, each in a mode of its own, so that a console given back any mode but
// the one it had shows.
Consoles make_consoles(int count) {
    Consoles consoles;
    for (int i = 0; i < count; ++i) {
        consoles.push_back(std::make_unique<ConsolePty>());
        struct termios mode = consoles.back()->mode();
        if (i % 3 == 1) {
            mode.c_cc[VERASE] = '\b';
            cfsetspeed(&mode, B9600);
        } else if (i % 3 == 2) {
            mode.c_lflag &= static_cast<tcflag_t>(~ECHOCTL);
            mode.c_cc[VKILL] = 0x0b;
            cfsetspeed(&mode, B115200);
        }
        consoles.back()->set_mode(mode);
    }
    return consoles;
}

std::string device_list(const Consoles& consoles) {
    std::string list;
    for (const auto& console : consoles) {
        list += (list.empty() ? "" : ",") + console->path();
    }
    return list;
}

std::unique_ptr<DetachedProgram> start_menu(const MenuInstall& install, const std::string& list) {
    return std::make_unique<DetachedProgram>(
        install.program, std::vector<std::string>{"morvane", "--console=" + list},
        install.dir.path());
}

// The pid entry 5's shell says it has, or -1 before it has said it.
pid_t shell_pid(const ConsolePty& console) {
    const std::string said = "sleeping in ";
    std::string log = console.transcript();
    std::size_t at = log.find(said);
    if (at == std::string::npos || log.find("\r\n", at) == std::string::npos) {
        return -1;
    }
    return static_cast<pid_t>(std::strtol(log.c_str() + at + said.size(), nullptr, 10));
}

// Whether a process of process group `group` runs the program `name`, by /proc/PID/stat.
bool group_runs(pid_t group, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // Read with plain calls: a process that has just ended gives an error, not a stat.
        int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char buffer[1024];
        ssize_t got = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        std::string stat(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        std::size_t name_start = stat.find('(');
        std::size_t name_end = stat.rfind(')');
        if (name_start == std::string::npos || name_end == std::string::npos ||
            name_end + 2 > stat.size()) {
            continue;
        }
        // After the name: state, parent, process group.
        std::istringstream rest(stat.substr(name_end + 2));
        char state = 0;
        long parent = 0;
        long process_group = 0;
        if (group > 0 && stat.substr(name_start + 1, name_end - name_start - 1) == name &&
            rest >> state >> parent >> process_group && process_group == group) {
            return true;
        }
    }
    return false;
}

// The row of the prompt, "Enter your choice:"; -1 when none shows.
int prompt_row(const ConsolePty& console) {
    for (int row = 0; row < 25; ++row) {
        if (console.row(row).find("Enter your choice:") != std::string::npos) {
            return row;
        }
    }
    return -1;
}

bool all_show(const Consoles& consoles, const std::string& text, int timeout_ms) {
    for (const auto& console : consoles) {
        if (!console->wait_for_text(text, timeout_ms)) {
            return false;
        }
    }
    return true;
}

std::string screens(const Consoles& consoles) {
    std::string text;
    for (const auto& console : consoles) {
        text += "--- " + console->path() + "\n" + console->screen();
    }
    return text;
}

// The number of seconds the console's countdown showed first; -1 when it showed none.
int first_countdown(const ConsolePty& console) {
    std::string transcript = console.transcript();
    std::size_t at = transcript.find(COUNTDOWN);
    std::size_t open = at == std::string::npos ? at : transcript.rfind('(', at);
    return open == std::string::npos ? -1 : std::stoi(transcript.substr(open + 1, at - open - 1));
}

// Every console showed each number from `from` down to `to` within `slack_ms` of the others.
void expect_same_countdown(const Consoles& consoles, int from, int to, long long slack_ms) {
    for (int seconds = from; seconds >= to; --seconds) {
        long long first = -1;
        long long last = -1;
        for (const auto& console : consoles) {
            long long at = console->arrival_ms(countdown_text(seconds));
            ASSERT_GE(at, 0) << console->path() << " never showed " << seconds;
            first = first < 0 ? at : std::min(first, at);
            last = std::max(last, at);
        }
        EXPECT_LE(last - first, slack_ms)
            << seconds << " seconds shown " << last - first << " ms apart";
    }
}

// Test names from each case's own name.
template <typename Case> std::string param_name(const testing::TestParamInfo<Case>& case_info) {
    return case_info.param.name;
}

std::string exit_status_text(const std::optional<int>& status) {
    return status ? std::to_string(*status) : "still running";
}

TEST(Consoles, TheSameMenuOnEachAndOneCountdownForAll) {
    for (int count : {2, 3}) {
        SCOPED_TRACE(std::to_string(count) + " consoles");
        MenuInstall install(ENTRIES + "Timeout=30\n");
        Consoles consoles = make_consoles(count);
        auto program = start_menu(install, device_list(consoles));
        ASSERT_TRUE(all_show(consoles, countdown_text(28), 6000)) << screens(consoles);
        // The same rows on each, at one moment: the countdown number too.
        ASSERT_TRUE(consoles[0]->wait_until(
            [&] {
                for (const auto& console : consoles) {
                    if (console->screen() != consoles[0]->screen()) {
                        return false;
                    }
                }
                return true;
            },
            3000))
            << screens(consoles);
        int row = prompt_row(*consoles[0]);
        ASSERT_EQ(row, 14) << consoles[0]->screen(); // the banner, five entries, one blank
        EXPECT_EQ(consoles[0]->row(5), "        1) OS/2 Shell");
        EXPECT_EQ(consoles[0]->row(6), "        2) Where");
        EXPECT_EQ(consoles[0]->row(12), "        0) Exit Immediately and continue boot process");
        for (const auto& console : consoles) {
            EXPECT_EQ(console->count_in_transcript(CLEAR), 1) << console->path();
            EXPECT_EQ(console->cursor().row, row + 1) << console->path();
            EXPECT_EQ(console->cursor().col, 0) << console->path();
        }
        expect_same_countdown(consoles, 30, 28, 300);
        consoles[0]->send("0");
        EXPECT_TRUE(exited_with_zero(program->wait_exit(5000)));
    }
}

struct Decision {
    const char* name;
    int consoles;
    int decider;     // the console the key is typed on
    std::string key; // none: the countdown runs out
};

std::ostream& operator<<(std::ostream& out, const Decision& d) {
    return out << d.name;
}

class FirstKeyDecides : public testing::TestWithParam<Decision> {};

TEST_P(FirstKeyDecides, ThereAsOnOneTerminalAndTheOthersEndAtOnceAsFound) {
    const Decision& decision = GetParam();
    const bool timeout = decision.key.empty();
    const bool entry = decision.key == "2";
    MenuInstall install(ENTRIES + (timeout ? "Timeout=2\n" : "Timeout=30\n"));
    Consoles consoles = make_consoles(decision.consoles);
    std::vector<struct termios> found;
    for (const auto& console : consoles) {
        found.push_back(console->mode());
    }
    long long started = clock_ms();
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles) << program->errors();
    const int row = prompt_row(*consoles[0]);
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        EXPECT_EQ(consoles[i]->mode().c_lflag & (ICANON | ECHO), 0u) << "the menu's mode";
        EXPECT_GT(consoles[i]->session(), 0) << "a menu process on " << consoles[i]->path();
    }

    long long decided = -1;
    if (timeout) {
        ASSERT_TRUE(all_show(consoles, "Timeout reached - Exit OS/2 Morvane", 8000))
            << screens(consoles);
        decided = consoles[0]->arrival_ms("Timeout reached");
        for (const auto& console : consoles) {
            long long at = console->arrival_ms("Timeout reached");
            EXPECT_LT(std::abs(at - decided), 300) << console->path();
            decided = std::min(decided, at);
            EXPECT_EQ(console->row(row + 2), "Timeout reached - Exit OS/2 Morvane");
        }
        EXPECT_GE(decided - started, 2000); // the countdown's full time
    } else {
        ConsolePty& decider = *consoles[static_cast<std::size_t>(decision.decider)];
        decided = clock_ms();
        decider.send(decision.key);
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            ConsolePty& loser = *consoles[i];
            if (static_cast<int>(i) == decision.decider) {
                continue;
            }
            SCOPED_TRACE("on " + loser.path());
            ASSERT_TRUE(loser.wait_until([&] { return loser.session() < 0; }, 3000))
                << loser.screen();
            long long ended = clock_ms() - decided;
            EXPECT_LT(ended, LOSER_END_MS);
            std::cout << "console " << i << " ended " << ended << " ms after the key\n";
            // What it wrote before it ended may still be on its way to the screen.
            ASSERT_TRUE(loser.wait_for_text("The choice was made on " + decider.path(), 2000))
                << loser.screen();
            if (entry) {
                EXPECT_EQ(loser.row(row + 2),
                          "The choice was made on " + decider.path() + ": entry 2 runs there.");
                EXPECT_EQ(loser.row(row + 3), "");
            } else {
                EXPECT_EQ(loser.row(row + 2), "The choice was made on " + decider.path() + ".");
                EXPECT_EQ(loser.row(row + 3), "Exit OS/2 Morvane");
            }
            EXPECT_LT(loser.arrival_ms("The choice was made") - decided, LOSER_END_MS);
            EXPECT_EQ(loser.count_in_transcript(CLEAR), 1);
            EXPECT_TRUE(same_mode(loser.mode(), found[i])) << "given back as found";
        }
        if (entry) {
            // The command runs there and the menu comes back, counting from the start.
            ASSERT_TRUE(decider.wait_until(
                [&] { return decider.count_in_transcript("ran on " + decider.path()) == 1; }, 5000))
                << decider.transcript();
            std::size_t ran = decider.transcript().find("ran on ");
            ASSERT_TRUE(decider.wait_until(
                [&] { return decider.arrival_ms(countdown_text(30), ran) >= 0; }, 5000))
                << decider.screen();
            EXPECT_EQ(decider.count_in_transcript(CLEAR), 2);
            EXPECT_EQ(decider.mode().c_lflag & (ICANON | ECHO), 0u) << "the menu's mode again";
            EXPECT_GT(decider.session(), 0) << "the menu goes on there";
            decided = clock_ms();
            decider.send("0");
        }
        ASSERT_TRUE(decider.wait_until([&] { return decider.session() < 0; }, 3000));
        ASSERT_TRUE(decider.wait_for_text("Exit OS/2 Morvane", 2000)) << decider.screen();
        EXPECT_EQ(decider.row(row + 2), "Exit OS/2 Morvane") << decider.screen();
        EXPECT_FALSE(decider.screen_contains("The choice was made"));
    }
    auto status = program->wait_exit(3000);
    EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    EXPECT_LT(program->exit_ms() - decided, 2000);
    EXPECT_EQ(program->output(), "");
    EXPECT_EQ(program->errors(), "");
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        EXPECT_TRUE(same_mode(consoles[i]->mode(), found[i])) << consoles[i]->path();
        EXPECT_EQ(consoles[i]->bells(), 0) << consoles[i]->path();
        if (!timeout) {
            EXPECT_FALSE(consoles[i]->screen_contains("Timeout reached")) << consoles[i]->path();
        }
    }
}

std::vector<Decision> decisions() {
    std::vector<Decision> all;
    const char* names[3][3] = {{"zero_on_first", "zero_on_second", "zero_on_third"},
                               {"escape_on_first", "escape_on_second", "escape_on_third"},
                               {"digit_on_first", "digit_on_second", "digit_on_third"}};
    const char* keys[3] = {"0", "\x1b", "2"};
    for (int key = 0; key < 3; ++key) {
        for (int decider = 0; decider < 3; ++decider) {
            all.push_back({names[key][decider], 3, decider, keys[key]});
        }
    }
    all.push_back({"zero_on_second_of_two", 2, 1, "0"});
    all.push_back({"digit_on_first_of_two", 2, 0, "2"});
    all.push_back({"timeout_of_three", 3, -1, ""});
    all.push_back({"timeout_of_two", 2, -1, ""});
    return all;
}

INSTANTIATE_TEST_SUITE_P(KeysAndConsoles, FirstKeyDecides, testing::ValuesIn(decisions()),
                         param_name<Decision>);

// Keys typed at one moment on every console: one of them decides, and every other console
// says which one.
TEST(Consoles, KeysAtTheSameMomentOneDecides) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Consoles consoles = make_consoles(3);
        auto program = start_menu(install, device_list(consoles));
        ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);
        std::vector<std::string> keys = {"0", "0", "2"};
        std::rotate(keys.begin(), keys.begin() + round % 3, keys.end());
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            consoles[i]->send(keys[i]);
        }
        std::vector<std::size_t> winners;
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            ConsolePty& console = *consoles[i];
            ASSERT_TRUE(console.wait_until(
                [&] {
                    return console.count_in_transcript("Exit OS/2 Morvane") > 0 ||
                           console.count_in_transcript("runs there.") > 0 ||
                           console.count_in_transcript("ran on") > 0;
                },
                3000))
                << console.screen();
            if (console.count_in_transcript("The choice was made") == 0) {
                winners.push_back(i);
            }
        }
        ASSERT_EQ(winners.size(), 1u) << screens(consoles);
        ConsolePty& winner = *consoles[winners[0]];
        std::string line = "The choice was made on " + winner.path() +
                           (keys[winners[0]] == "2" ? ": entry 2 runs there." : ".");
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            if (i != winners[0]) {
                EXPECT_TRUE(consoles[i]->wait_for_text(line, 2000)) << consoles[i]->screen();
                EXPECT_EQ(consoles[i]->count_in_transcript("ran on"), 0);
            }
        }
        if (keys[winners[0]] == "2") {
            ASSERT_TRUE(winner.wait_until(
                [&] { return winner.count_in_transcript(countdown_text(30)) == 2; }, 3000))
                << winner.screen();
            winner.send("0");
        }
        auto status = program->wait_exit(3000);
        EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    }
}

TEST(Consoles, ACommandHasItsConsoleAsControllingTerminalAndTheMenuGoesOnThereAlone) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(3);
    ConsolePty& here = *consoles[1];
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);

    // `read` from /dev/tty: the console is the command's controlling terminal, and the line
    // typed there is the command's, with the console's own line editing.
    here.send("3");
    ASSERT_TRUE(here.wait_until([&] { return here.mode().c_lflag & ICANON; }, 3000))
        << "no command reading a line: " << here.transcript();
    here.send("hellp\bo there\r");
    ASSERT_TRUE(
        here.wait_until([&] { return here.count_in_transcript("got hello there\r\n") == 1; }, 3000))
        << here.transcript();
    ASSERT_TRUE(here.wait_for_text(countdown_text(30), 3000)) << here.screen();
    for (int i : {0, 2}) {
        ASSERT_TRUE(consoles[i]->wait_until([&] { return consoles[i]->session() < 0; }, 3000));
        EXPECT_TRUE(consoles[i]->screen_contains("The choice was made on " + here.path() +
                                                 ": entry 3 runs there."));
    }

    // The menu goes on there alone: Ctrl+C ends the command that is in the console's
    // foreground, and the menu comes back; then `tty` names the console.
    here.send("5");
    // Ctrl+C once sleep runs: typed while a process of the command is still between its
    // fork and its exec, it is caught there and lost with the exec.
    ASSERT_TRUE(here.wait_until(
        [&] { return (here.mode().c_lflag & ICANON) && group_runs(shell_pid(here), "sleep"); },
        3000))
        << here.transcript();
    here.send("\x03");
    ASSERT_TRUE(here.wait_until([&] { return here.count_in_transcript(CLEAR) == 3; }, 3000))
        << here.transcript();
    ASSERT_TRUE(here.wait_for_text(countdown_text(30), 3000)) << here.screen();
    EXPECT_EQ(here.count_in_transcript("after sleep"), 0);
    here.send("2");
    ASSERT_TRUE(here.wait_until([&] { return here.count_in_transcript(CLEAR) == 4; }, 3000));
    EXPECT_EQ(here.count_in_transcript("ran on " + here.path() + "\r\n"), 1) << here.transcript();
    for (int i : {0, 2}) {
        EXPECT_EQ(consoles[i]->count_in_transcript(CLEAR), 1);
        EXPECT_EQ(consoles[i]->count_in_transcript("ran on"), 0);
    }
    ASSERT_TRUE(here.wait_for_text(countdown_text(30), 3000)) << here.screen();
    EXPECT_TRUE(program->running());
    here.send("0");
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
    ASSERT_TRUE(here.wait_for_text("Exit OS/2 Morvane", 2000)) << here.screen();
    EXPECT_EQ(here.row(prompt_row(here) + 2), "Exit OS/2 Morvane");
}

// A command chosen on one console (rescue mode, a reboot) may end every menu: it starts only
// once the other consoles have said where the choice was made and given their terminals
// back, so that none is left showing a menu that nobody serves.
TEST(Consoles, AnEntryStartsOnceTheOtherConsolesHaveEnded) {
    MenuInstall install("Menu2=Count the menus!echo \"menus: $(ps --ppid $(ps -o ppid= -p $PPID) "
                        "-o pid= | wc -l)\"\nTimeout=30\n");
    Consoles consoles = make_consoles(3);
    std::vector<struct termios> found;
    for (auto& console : consoles) {
        found.push_back(console->mode());
    }
    ConsolePty& here = *consoles[0];
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);
    // One of them slow to end: its last line waits for output that does not flow.
    consoles[2]->hold_output(true);
    here.send("2");
    ASSERT_TRUE(here.wait_until([&] { return here.count_in_transcript(CLEAR) == 2; }, 8000))
        << here.transcript();
    // The menu that runs it is the coordinator's one child left.
    EXPECT_EQ(here.count_in_transcript("menus: 1\r\n"), 1) << here.transcript();
    EXPECT_TRUE(consoles[1]->screen_contains("The choice was made on " + here.path() +
                                             ": entry 2 runs there."))
        << consoles[1]->screen();
    for (int i : {1, 2}) {
        EXPECT_TRUE(same_mode(consoles[i]->mode(), found[static_cast<std::size_t>(i)]));
    }
    consoles[2]->hold_output(false);
    here.send("0");
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
}

// The first line of the file `name` in `install`'s directory, the menu's working directory.
std::string first_line_of(const MenuInstall& install, const std::string& name) {
    std::string text = read_file(install.dir.file(name));
    return text.substr(0, text.find('\n'));
}

// Ended while a command runs on one console, the program passes the signal on as it came (a
// hang-up stays a hang-up, as on one terminal), and a command deaf to both is killed rather
// than left behind by a menu that was itself killed first.
TEST(Consoles, EndedWhileACommandRunsNothingOfItOutlivesTheProgram) {
    struct Case {
        const char* name;
        int signal_number;
        std::string command;
        std::string heard; // what the command's trap wrote, or nothing
    };
    const Case cases[] = {
        {"hang-up", SIGHUP,
         "trap 'echo hup>heard;exit' HUP;trap 'echo term>heard;exit' TERM;echo $$>watch;"
         "while :;do sleep 1;done",
         "hup"},
        {"deaf", SIGTERM, "trap '' TERM HUP; echo $$ > watch; exec sleep 60", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuInstall install("Menu2=Run!" + c.command + "\nTimeout=30\n");
        Consoles consoles = make_consoles(2);
        auto program = start_menu(install, device_list(consoles));
        ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);
        consoles[1]->send("2");
        ASSERT_TRUE(
            consoles[1]->wait_until([&] { return !first_line_of(install, "watch").empty(); }, 5000))
            << consoles[1]->screen();
        pid_t watched = static_cast<pid_t>(std::stol(first_line_of(install, "watch")));
        kill(program->pid(), c.signal_number);
        auto status = program->wait_exit(10000);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number)
            << exit_status_text(status);
        EXPECT_TRUE(kill(watched, 0) != 0) << "the command outlived the program";
        kill(watched, SIGKILL);
        if (!c.heard.empty()) {
            EXPECT_EQ(first_line_of(install, "heard"), c.heard);
        }
    }
}

// As morvane.service starts it (--console, --rescue-shell), with a maintenance shell in the
// INI: a job-control shell and its job, each in a group of its own, go with the program
// when it is ended, by TERM or by a hang-up.
TEST(Consoles, AnInteractiveShellEndsWithTheProgram) {
    for (int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        MenuInstall install("Menu3=Maintenance shell!bash --norc -i\nTimeout=30\n");
        Consoles consoles = make_consoles(2);
        setenv("PS1", "shell$ ", 1);
        auto program = std::make_unique<DetachedProgram>(
            install.program,
            std::vector<std::string>{"morvane", "--console=" + device_list(consoles),
                                     "--rescue-shell"},
            install.dir.path());
        unsetenv("PS1");
        ConsolePty& here = *consoles[0];
        ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);
        here.send("3");
        ASSERT_TRUE(here.wait_for_text("shell$", 5000)) << here.screen();
        here.send(SHELL_AND_JOB_PIDS);
        int shell = 0;
        int job = 0;
        ASSERT_TRUE(here.wait_until(
            [&] { return shell_and_job_pids(here.transcript(), &shell, &job); }, 5000))
            << here.screen();
        kill(program->pid(), signal_number);
        auto status = program->wait_exit(10000);
        ASSERT_TRUE(status.has_value());
        auto gone = [](pid_t pid) { return kill(pid, 0) != 0; };
        EXPECT_TRUE(here.wait_until([&] { return gone(shell) && gone(job); }, 3000))
            << "left behind: shell " << (gone(shell) ? "gone" : "running") << ", job "
            << (gone(job) ? "gone" : "running");
        kill(shell, SIGKILL);
        kill(job, SIGKILL);
    }
}

// A console's menu stopped (kill -STOP) must not hold the end: after the decision it is
// continued and ended, and gives its terminal back as it found it.
TEST(Consoles, AStoppedMenuDoesNotHoldTheEnd) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(2);
    struct termios found = consoles[1]->mode();
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);
    pid_t stopped = consoles[1]->session();
    ASSERT_GT(stopped, 0);
    kill(stopped, SIGSTOP);
    consoles[0]->send("0");
    auto status = program->wait_exit(10000);
    EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    EXPECT_TRUE(kill(stopped, 0) != 0);
    EXPECT_TRUE(same_mode(consoles[1]->mode(), found));
}

TEST(Consoles, AKeyThatDoesNothingBeepsOnItsConsoleOnly) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(3);
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, COUNTDOWN, 6000)) << screens(consoles);
    struct Key {
        int console;
        const char* keys;
        std::vector<int> bells; // on each console afterwards
    };
    const Key KEYS[] = {
        {1, "4", {0, 1, 0}}, // an entry without a command
        {2, "x", {0, 1, 1}}, // no entry at all
        {0, "7", {1, 1, 1}}, // an entry not in the INI
        {2, "\r", {1, 1, 2}},
    };
    for (const Key& key : KEYS) {
        SCOPED_TRACE(std::string("key ") + key.keys);
        ConsolePty& console = *consoles[static_cast<std::size_t>(key.console)];
        console.send(key.keys);
        ASSERT_TRUE(console.wait_until(
            [&] { return console.bells() == key.bells[static_cast<std::size_t>(key.console)]; },
            3000));
        consoles[0]->wait_quiet(200, 1000);
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            EXPECT_EQ(consoles[i]->bells(), key.bells[i]) << consoles[i]->path();
        }
    }
    for (const auto& console : consoles) {
        EXPECT_GT(console->session(), 0) << "still in the menu";
    }
    consoles[2]->send("0");
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
}

TEST(Consoles, AConsoleHungUpDropsOutAndTheOthersGoOn) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(3);
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, countdown_text(30), 6000)) << screens(consoles);
    consoles[1]->hang_up();
    ASSERT_TRUE(consoles[0]->wait_for_text(countdown_text(28), 4000)) << consoles[0]->screen();
    ASSERT_TRUE(consoles[2]->wait_for_text(countdown_text(28), 4000)) << consoles[2]->screen();
    EXPECT_TRUE(program->running());
    consoles[2]->send("\x1b");
    ASSERT_TRUE(
        consoles[0]->wait_for_text("The choice was made on " + consoles[2]->path() + ".", 2000))
        << consoles[0]->screen();
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
    ASSERT_TRUE(consoles[2]->wait_for_text("Exit OS/2 Morvane", 2000)) << consoles[2]->screen();
    EXPECT_EQ(consoles[2]->row(prompt_row(*consoles[2]) + 2), "Exit OS/2 Morvane");
}

TEST(Consoles, WhenEveryConsoleHasHungUpTheProgramEndsAtOnce) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(3);
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, countdown_text(30), 6000)) << screens(consoles);
    consoles[0]->hang_up();
    consoles[2]->hang_up();
    ASSERT_TRUE(consoles[1]->wait_for_text(countdown_text(29), 3000)) << consoles[1]->screen();
    EXPECT_TRUE(program->running());
    long long hung_up = clock_ms();
    consoles[1]->hang_up();
    auto status = program->wait_exit(3000);
    EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    EXPECT_LT(program->exit_ms() - hung_up, 1000);
}

TEST(Consoles, OnesThatCannotBeOpenedDropOutAndTheOthersGoOn) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    write_file(install.dir.file("not-a-terminal"), "a regular file\n");
    const std::string missing = "/dev/pts/99999";
    const std::string regular = install.dir.file("not-a-terminal");
    // /dev/tty is a terminal device that cannot be opened without a controlling terminal;
    // /dev/null opens but is no terminal.
    const std::string bad = missing + "," + regular + ",/dev/tty,/dev/null";
    {
        Consoles consoles = make_consoles(2);
        auto program =
            start_menu(install, consoles[0]->path() + "," + bad + "," + consoles[1]->path());
        ASSERT_TRUE(all_show(consoles, countdown_text(29), 6000)) << screens(consoles);
        EXPECT_TRUE(program->running());
        consoles[1]->send("0");
        ASSERT_TRUE(
            consoles[0]->wait_for_text("The choice was made on " + consoles[1]->path(), 2000));
        EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
        EXPECT_NE(program->errors().find(missing), std::string::npos) << program->errors();
        EXPECT_NE(program->errors().find(regular), std::string::npos) << program->errors();
    }
    {
        long long started = clock_ms();
        auto program = start_menu(install, bad);
        auto status = program->wait_exit(3000);
        EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
        EXPECT_LT(program->exit_ms() - started, 1500);
        std::string errors = program->errors();
        EXPECT_NE(errors.find("morvane: " + missing + " is no terminal device"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("morvane: " + regular + " is no terminal device"), std::string::npos)
            << errors;
        EXPECT_EQ(program->output(), "");
    }
}

TEST(Consoles, OneTerminalNamedThriceGetsOneMenu) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    ConsolePty console;
    std::string link = install.dir.file("console-link");
    ASSERT_EQ(symlink(console.path().c_str(), link.c_str()), 0);
    auto program = start_menu(install, console.path() + "," + console.short_name() + "," + link);
    ASSERT_TRUE(console.wait_for_text(countdown_text(29), 6000)) << console.screen();
    EXPECT_EQ(console.count_in_transcript(CLEAR), 1);
    EXPECT_EQ(console.count_in_transcript(POSITION_REQUEST), POSITION_REQUESTS);
    EXPECT_EQ(console.count_in_transcript(countdown_text(30)), 1);
    console.send("0");
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
    ASSERT_TRUE(console.wait_for_text("Exit OS/2 Morvane", 2000)) << console.screen();
    console.wait_quiet(200, 2000);
    EXPECT_EQ(console.count_in_transcript("Exit OS/2 Morvane"), 1);
    EXPECT_FALSE(console.screen_contains("The choice was made"));
}

TEST(Consoles, OneThatNeverAnswersDelaysNoOtherAndCountsWithThem) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(3);
    ConsolePty& silent = *consoles[0]; // first, so that it would hold up the others
    ConsolePty& late = *consoles[1];   // answers when it is too late
    ConsolePty& prompt = *consoles[2];
    silent.set_answering(Answering::OFF);
    late.set_answering(Answering::HELD);
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(prompt.wait_for_text(COUNTDOWN, 6000)) << prompt.screen();
    ASSERT_TRUE(silent.wait_for_text(COUNTDOWN, 6000)) << silent.screen();
    ASSERT_TRUE(late.wait_for_text(COUNTDOWN, 6000)) << late.screen();
    // The one that answers counts at once, not after the silent one's wait for the answer
    // to the request after its menu.
    long long requested =
        silent.arrival_ms(POSITION_REQUEST, silent.transcript().find("Enter your choice:"));
    ASSERT_GE(requested, 0);
    EXPECT_LT(prompt.arrival_ms(COUNTDOWN) - requested, 600);
    // The two that got no answer waited their second each, at the same time.
    EXPECT_GE(silent.arrival_ms(COUNTDOWN) - requested, 900);
    EXPECT_LT(std::abs(silent.arrival_ms(COUNTDOWN) - late.arrival_ms(COUNTDOWN)), 300);
    // The answer that comes too late is no key.
    EXPECT_NE(late.release_held_answers(), "");

    // Each shows first what the others show at that time, then counts with them.
    for (ConsolePty* console : {&silent, &late}) {
        SCOPED_TRACE(console->path());
        int first = first_countdown(*console);
        ASSERT_GE(first, 28);
        ASSERT_LE(first, 29);
        long long shown = console->arrival_ms(countdown_text(first));
        ASSERT_TRUE(prompt.wait_for_text(countdown_text(first - 1), 3000));
        EXPECT_LE(prompt.arrival_ms(countdown_text(first)), shown + 300);
        EXPECT_GE(prompt.arrival_ms(countdown_text(first - 1)), shown - 300);
    }
    int from = std::min(first_countdown(silent), first_countdown(late)) - 1;
    ASSERT_TRUE(all_show(consoles, countdown_text(from - 1), 4000)) << screens(consoles);
    expect_same_countdown(consoles, from, from - 1, 300);
    for (const auto& console : consoles) {
        EXPECT_EQ(console->bells(), 0) << console->path();
        EXPECT_EQ(console->count_in_transcript(POSITION_REQUEST), POSITION_REQUESTS);
    }
    late.send("0");
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
    EXPECT_TRUE(silent.wait_for_text("The choice was made on " + late.path() + ".", 2000));
    EXPECT_TRUE(prompt.wait_for_text("The choice was made on " + late.path() + ".", 2000));
}

TEST(LastLine, ReachesEveryConsoleHungUpAsSoonAsTheProgramHasEnded) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(2);
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, countdown_text(30), 6000)) << screens(consoles);
    int row = prompt_row(*consoles[0]);
    // Nothing is read from here on, as from a line slower than the menu: what the menu
    // writes waits in the terminal.
    for (const auto& console : consoles) {
        console->pause_reading(true);
    }
    consoles[0]->send("0");
    auto status = program->wait_exit(3000);
    EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    // Only now is it read, and then the terminals are hung up.
    consoles[0]->pause_reading(false);
    consoles[1]->pause_reading(false);
    consoles[0]->wait_for_text("Exit OS/2 Morvane", 2000);
    consoles[1]->wait_for_text("Exit OS/2 Morvane", 2000);
    consoles[0]->hang_up();
    consoles[1]->hang_up();
    EXPECT_EQ(consoles[0]->row(row + 2), "Exit OS/2 Morvane");
    EXPECT_EQ(consoles[1]->row(row + 2), "The choice was made on " + consoles[0]->path() + ".");
    EXPECT_EQ(consoles[1]->row(row + 3), "Exit OS/2 Morvane");
}

TEST(LastLine, AConsoleWhoseOutputIsHeldDoesNotHoldTheEnd) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(2);
    struct termios found = consoles[1]->mode();
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, countdown_text(30), 6000)) << screens(consoles);
    consoles[1]->hold_output(true);
    consoles[0]->wait_for_text(countdown_text(29), 2000); // written, not held, here
    long long key = clock_ms();
    consoles[0]->send("0");
    ASSERT_TRUE(consoles[0]->wait_for_text("Exit OS/2 Morvane", 1000)) << consoles[0]->screen();
    auto status = program->wait_exit(3000);
    EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    // Its last line may wait a second for the output to flow, no more: well before the
    // losers would be ended from outside.
    EXPECT_LT(program->exit_ms() - key, 1600);
    std::cout << "ended " << program->exit_ms() - key << " ms after the key\n";
    EXPECT_TRUE(same_mode(consoles[1]->mode(), found));
    consoles[1]->hold_output(false);
}

// The console is opened without waiting for a carrier, and then made to wait again: a
// command's `read` on the console it was given waits for its line, which is the command's,
// and no key of it reaches the menu.
TEST(Consoles, ACommandReadsItsLineFromTheConsoleItWasGiven) {
    MenuInstall install("Menu2=Read!echo ready; read -r line; echo \"got [$line]\"\nTimeout=30\n");
    ConsolePty console;
    auto program = start_menu(install, console.path());
    ASSERT_TRUE(console.wait_for_text(countdown_text(30), 6000)) << console.screen();
    console.send("2");
    ASSERT_TRUE(console.wait_until([&] { return console.count_in_transcript("ready") == 1; }, 3000))
        << console.screen();
    console.wait_quiet(300, 2000);
    EXPECT_EQ(console.count_in_transcript("got ["), 0)
        << "it did not wait: " << console.transcript();
    console.send("typed\r");
    ASSERT_TRUE(console.wait_until([&] { return console.count_in_transcript("got [") == 1; }, 5000))
        << console.transcript();
    EXPECT_EQ(console.count_in_transcript("got [typed]"), 1) << console.transcript();
    ASSERT_TRUE(console.wait_until([&] { return console.count_in_transcript(CLEAR) == 2; }, 3000))
        << console.transcript();
    console.wait_quiet(300, 2000);
    EXPECT_EQ(console.bells(), 0) << "a key of the command's went to the menu";
    console.send("0");
    EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
}

// A console that lost is not scheduled for a while after the key that decided (a loaded
// machine, a slow serial driver; here it is stopped): it still has its time to say where the
// choice was made and give its terminal back, as found.
TEST(LastLine, AConsoleThatLostLateStillSaysWhere) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Consoles consoles = make_consoles(2);
    struct termios found = consoles[1]->mode();
    auto program = start_menu(install, device_list(consoles));
    ASSERT_TRUE(all_show(consoles, countdown_text(30), 6000)) << screens(consoles);
    pid_t late = consoles[1]->session(); // its menu leads the console's session
    ASSERT_GT(late, 0);
    ASSERT_EQ(kill(late, SIGSTOP), 0);
    consoles[0]->send("0");
    ASSERT_TRUE(consoles[0]->wait_for_text("Exit OS/2 Morvane", 2000)) << consoles[0]->screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(late, SIGCONT); // if it is still there
    EXPECT_TRUE(
        consoles[1]->wait_for_text("The choice was made on " + consoles[0]->path() + ".", 3000))
        << consoles[1]->screen();
    EXPECT_TRUE(consoles[1]->wait_for_text("Exit OS/2 Morvane", 2000)) << consoles[1]->screen();
    auto status = program->wait_exit(5000);
    EXPECT_TRUE(exited_with_zero(status)) << exit_status_text(status);
    EXPECT_TRUE(same_mode(consoles[1]->mode(), found));
}

struct CountdownPlace {
    const char* name;
    bool console; // by --console; else the program's own terminal
};

std::ostream& operator<<(std::ostream& out, const CountdownPlace& p) {
    return out << p.name;
}

class CountdownOutput : public testing::TestWithParam<CountdownPlace> {};

// A serial line carries about 960 bytes a second at 9600 baud: the countdown once a second
// takes a small part of it, nine times a second half.
TEST_P(CountdownOutput, IsWrittenOnlyWhenItsNumberChanges) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    std::string transcript;
    long long four_seconds = -1;
    if (GetParam().console) {
        ConsolePty console;
        auto program = start_menu(install, console.path());
        ASSERT_TRUE(console.wait_for_text(countdown_text(24), 10000)) << console.screen();
        transcript = console.transcript();
        four_seconds =
            console.arrival_ms(countdown_text(24)) - console.arrival_ms(countdown_text(28));
        console.send("0");
        EXPECT_TRUE(exited_with_zero(program->wait_exit(3000)));
    } else {
        Terminal terminal(install.options());
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(24), 10000)) << terminal.screen();
        transcript = terminal.transcript();
        terminal.send("0");
        EXPECT_TRUE(exited_with_zero(terminal.wait_exit(3000)));
    }
    std::size_t from = transcript.find(countdown_text(28));
    std::size_t to = transcript.find(countdown_text(24));
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    ASSERT_LT(from, to);
    std::string seconds = transcript.substr(from + 1, to - from);
    int writes = 0;
    for (std::size_t at = seconds.find(COUNTDOWN); at != std::string::npos;
         at = seconds.find(COUNTDOWN, at + 1)) {
        ++writes;
    }
    EXPECT_EQ(writes, 4) << "27, 26, 25 and 24, once each";
    double bytes_per_second = static_cast<double>(to - from) / 4;
    EXPECT_LT(bytes_per_second, 120);
    std::cout << GetParam().name << ": " << bytes_per_second << " bytes per countdown second\n";
    RecordProperty("bytes_per_countdown_second", std::to_string(bytes_per_second));
    if (four_seconds >= 0) {
        EXPECT_GE(four_seconds, 3700); // what it counts is unchanged: ten ticks a second
        EXPECT_LE(four_seconds, 4500);
    }
}

INSTANTIATE_TEST_SUITE_P(OneTerminal, CountdownOutput,
                         testing::Values(CountdownPlace{"own_terminal", false},
                                         CountdownPlace{"console", true}),
                         param_name<CountdownPlace>);

// The first line of `screen` that starts with `prefix`, without it; empty when none does.
std::string line_after(const std::string& screen, const std::string& prefix) {
    std::size_t at = screen.find("\n" + prefix);
    if (at == std::string::npos) {
        return "";
    }
    at += 1 + prefix.size();
    return screen.substr(at, screen.find('\n', at) - at);
}

TEST(Consoles, StartedFromAShellOnOneOfThemAsOnTwoPanes) {
    MenuInstall install(ENTRIES + "Timeout=30\n");
    Terminal pane(install.shell_options());
    ConsolePty other;
    struct termios other_found = other.mode();
    ASSERT_TRUE(pane.wait_for_text("prompt$", 5000)) << pane.screen();
    // Its settings as the shell gives them to a command, before and after.
    pane.send("stty -g >before; tty\n");
    ASSERT_TRUE(pane.wait_for_text("/dev/pts/", 3000)) << pane.screen();
    pane.pump(200);
    std::string pane_path = "/dev/pts/" + line_after(pane.screen(), "/dev/pts/");

    pane.send("clear; " + install.program + " --console=\"$(tty)\"," + other.path() + "\n");
    ASSERT_TRUE(pane.wait_for_text(countdown_text(30), 5000)) << pane.screen();
    ASSERT_TRUE(other.wait_for_text(countdown_text(30), 5000)) << other.screen();
    pane.send("2");
    ASSERT_TRUE(
        other.wait_for_text("The choice was made on " + pane_path + ": entry 2 runs there.", 2000))
        << other.screen();
    ASSERT_TRUE(pane.wait_until(
        [&] { return pane.count_in_transcript("ran on " + pane_path + "\r\n") == 1; }, 3000))
        << pane.transcript();
    ASSERT_TRUE(pane.wait_for_text(countdown_text(30), 3000)) << pane.screen();
    pane.send("0");
    ASSERT_TRUE(pane.wait_until([&] { return pane.count_in_transcript("prompt$") >= 3; }, 3000))
        << pane.screen();
    EXPECT_TRUE(pane.screen_contains("Exit OS/2 Morvane"));
    pane.send("stty -g >after; echo done\n");
    ASSERT_TRUE(pane.wait_until([&] { return pane.screen_contains("\ndone\n"); }, 3000))
        << pane.screen();
    ASSERT_NE(read_file(install.dir.file("before")), "");
    EXPECT_EQ(read_file(install.dir.file("after")), read_file(install.dir.file("before")));
    EXPECT_TRUE(same_mode(other.mode(), other_found));
    EXPECT_EQ(other.session(), -1);
    pane.send("exit\n");
    EXPECT_TRUE(exited_with_zero(pane.wait_exit(3000)));
}

struct Usage {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> output; // lines it holds
    std::string errors;              // what it is, whole
};

std::ostream& operator<<(std::ostream& out, const Usage& u) {
    return out << u.name;
}

class CommandLine : public testing::TestWithParam<Usage> {};

TEST_P(CommandLine, AnswersAtOnceWithoutATerminal) {
    const Usage& usage = GetParam();
    MenuInstall install("Timeout=30\n");
    std::vector<std::string> arguments = {"morvane"};
    arguments.insert(arguments.end(), usage.arguments.begin(), usage.arguments.end());
    DetachedProgram program(install.program, arguments, install.dir.path());
    auto status = program.wait_exit(3000);
    ASSERT_TRUE(status && WIFEXITED(*status)) << exit_status_text(status);
    EXPECT_EQ(WEXITSTATUS(*status), usage.status);
    std::string output = program.output();
    if (usage.output.empty()) {
        EXPECT_EQ(output, "");
    }
    for (const std::string& line : usage.output) {
        EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\n" << output;
    }
    EXPECT_EQ(program.errors(), usage.errors);
}

const std::string TRY = "Try 'morvane --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(
        Usage{"help",
              {"--help"},
              0,
              {"Usage: morvane [--console[=DEVICE[,DEVICE...]]] [--hold-kernel-messages]",
               "       morvane --help | --version",
               "  --console=DEVICE,...    the menu on each terminal named (/dev/ttyS0, ttyS0, "
               "/dev/tty1,",
               "  --console               the same on every console the kernel writes to",
               "  --help                  print this help and exit",
               "  --version               print the version and exit"},
              ""},
        Usage{"version", {"--version"}, 0, {"morvane (Morvane) 1.0"}, ""},
        Usage{"unknown_long",
              {"--bogus"},
              2,
              {},
              "morvane: unknown or ambiguous option '--bogus'\n" + TRY},
        Usage{"unknown_short", {"-x"}, 2, {}, "morvane: unknown option '-x'\n" + TRY},
        Usage{"empty_console",
              {"--console="},
              2,
              {},
              "morvane: --console= names no terminal\n" + TRY},
        Usage{"no_name_in_the_list",
              {"--console=,"},
              2,
              {},
              "morvane: --console=, names no terminal\n" + TRY},
        Usage{"only_blanks_and_commas",
              {"--console= ,\t, "},
              2,
              {},
              "morvane: --console= ,\\x09,  names no terminal\n" + TRY},
        Usage{"seventeen_console_options",
              std::vector<std::string>(17, "--console=tty1"),
              2,
              {},
              "morvane: --console is given more than 16 times\n" + TRY},
        Usage{"control_characters_escaped",
              {"--bogus\x1b[2J"},
              2,
              {},
              "morvane: unknown or ambiguous option '--bogus\\x1b[2J'\n" + TRY},
        Usage{"help_given_a_value",
              {"--help=yes"},
              2,
              {},
              "morvane: option '--help' takes no value\n" + TRY},
        Usage{"argument", {"tty1"}, 2, {}, "morvane: unexpected argument 'tty1'\n" + TRY}),
    param_name<Usage>);

} // namespace
