// The real morvane-check program, run on small INI files as a person runs it.
#include "support/files.h"
#include "support/install.h"
#include "support/refused.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status;      // exit status, or -1 when it did not exit normally
    std::string out; // the first CAPTURED bytes of each
    std::string err;
    std::size_t out_size = 0; // all the bytes written to each
    std::size_t err_size = 0;
    long max_rss_kb = 0; // the peak memory of the program (and of its children it waited for)
    double seconds = 0;
};

constexpr std::size_t CAPTURED = 1 << 20;

// Runs `program` with `arguments`, `input` on its standard input, and the environment
// changed by `environment` (nullopt unsets); waits for it to end, or kills it, with its
// children, when it writes nothing for `quiet_seconds`.
Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& input = "",
            const std::map<std::string, std::optional<std::string>>& environment = {},
            const std::string& directory = "", int quiet_seconds = 10) {
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return {-1, "", ""};
    }
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // a group of its own, to be killed whole
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        ADD_FAILURE() << "write to the program";
    }
    close(in[1]);
    Outcome result{-1, "", ""};
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    std::size_t* sizes[2] = {&result.out_size, &result.err_size};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, quiet_seconds * 1000) <= 0) {
            ADD_FAILURE() << "the program did not finish within " << quiet_seconds << " s";
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[65536];
                ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
                if (count <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_count;
                } else {
                    std::size_t size = static_cast<std::size_t>(count);
                    *sizes[i] += size;
                    if (sinks[i]->size() < CAPTURED) {
                        sinks[i]->append(buffer, std::min(size, CAPTURED - sinks[i]->size()));
                    }
                }
            }
        }
    }
    for (struct pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.max_rss_kb = usage.ru_maxrss;
    return result;
}

const std::string CHECK = MORVANE_CHECK_PROGRAM;

Outcome check(const std::vector<std::string>& arguments, const std::string& input = "") {
    return run(CHECK, arguments, input);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One expected diagnostic: its line, its kind and a piece of its message.
struct Expect {
    int line;
    const char* kind;
    const char* says;
};

struct IniCase {
    const char* name;
    std::string ini;
    std::vector<Expect> expected;
    int status;
};

std::ostream& operator<<(std::ostream& out, const IniCase& c) {
    return out << c.name;
}

class CheckIni : public testing::TestWithParam<IniCase> {};

// Every diagnostic, in order, in the form FILE:LINE: KIND: MESSAGE, and the exit status.
TEST_P(CheckIni, ExactLinesKindsAndStatus) {
    const IniCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file("Morvane.INI");
    write_file(path, c.ini);
    Outcome result = check({path});
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), c.expected.size()) << result.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string prefix =
            path + ":" + std::to_string(c.expected[i].line) + ": " + c.expected[i].kind + ": ";
        EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix) << lines[i];
        EXPECT_NE(lines[i].find(c.expected[i].says), std::string::npos)
            << lines[i] << "\nshould say: " << c.expected[i].says;
    }
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    // With --strict a warning fails the check too.
    Outcome strict = check({"--strict", path});
    EXPECT_EQ(strict.err, result.err);
    EXPECT_EQ(strict.status, c.expected.empty() ? 0 : 1);
}

const std::string TITLE_79(79, 't');
const std::string COMMAND_126(126, 'c'); // 127 with the line feed

INSTANTIATE_TEST_SUITE_P(
    Entries, CheckIni,
    testing::Values(
        IniCase{"worked_example",
                "; boot menu\nMenu2=Check disk!chkdsk /f\nMenu3=Restore!restore.cmd\n"
                "menu4=Never shown!other.cmd\nTimeout=30\nPause=on\n",
                {{4, "error", "'menu4=' is not read as Menu4=: keys are case-sensitive"}},
                1},
        IniCase{"more_bangs_in_command", "Menu5=One!Two!Three\n", {}, 0},
        IniCase{"bang_then_line_end",
                "Menu5=Title!\n",
                {{1, "warning", "nothing after the '!': choosing 5 runs an empty command line"}},
                0},
        IniCase{"bang_at_end_of_file",
                "Menu5=Title!",
                {{1, "warning", "nothing after the '!': choosing 5 only beeps"}},
                0},
        IniCase{
            "no_bang",
            "Menu5=Title\n",
            {{1, "warning", "no '!', so no command: choosing 5 only beeps, and the title keeps"}},
            0},
        IniCase{"leading_bang",
                "Menu5=!restore.cmd\n",
                {{1, "error", "entry 5 is left out: there is no title before the '!'"}},
                1},
        IniCase{"nothing_after_key",
                "Menu5=\n",
                {{1, "warning", "shows '5)' with no title and an empty line below it"}},
                0},
        IniCase{"nothing_at_end_of_file",
                "Menu5=",
                {{1, "warning", "Menu5= is empty: entry 5 is not shown"}},
                0},
        IniCase{"blanks_belong_to_both", "Menu5= A b !  cmd  \n", {}, 0},
        IniCase{"crlf_and_final_ctrl_z", "Menu5=T!c\r\nTimeout=9\r\n\x1a", {}, 0},
        IniCase{"fields_full_but_too_wide",
                "Menu5=" + TITLE_79 + "!" + COMMAND_126 + "\n",
                {{1, "warning", "too wide: beside its number it needs 90 of 80 columns"}},
                0},
        IniCase{"title_of_69_fits_the_screen", "Menu5=" + std::string(69, 't') + "!x\n", {}, 0},
        IniCase{"title_too_long",
                "Menu5=" + TITLE_79 + "t!cmd\n",
                {{1, "error", "entry 5 is left out: its title is 80 characters long"}},
                1},
        IniCase{"title_without_bang_too_long",
                "Menu5=" + TITLE_79 + "\n",
                {{1, "error", "80 characters long with the line end"}},
                1},
        IniCase{"title_with_stray_bytes",
                "Menu5=" + std::string(40, 'e') + std::string(20, '\xc3') + "!x\n",
                {{1, "warning", "not valid UTF-8 (byte 0xC3 at column 47)"}},
                0},
        IniCase{"title_too_long_in_bytes",
                "Menu5=" +
                    [] {
                        std::string title;
                        for (int i = 0; i < 45; ++i) {
                            title += "\xc3\xa9";
                        }
                        return title;
                    }() +
                    "!x\n",
                {{1, "error", "its title is 90 bytes long (45 characters"}},
                1},
        IniCase{"command_too_long",
                "Menu5=T!" + COMMAND_126 + "c\n",
                {{1, "error", "its command is 128 characters long with its line end"}},
                1},
        IniCase{"command_of_127_at_end_of_file_fits", "Menu5=T!" + COMMAND_126 + "c", {}, 0},
        IniCase{"nul_in_command",
                std::string("Menu5=T!rm -r /tmp/x\0/y\n", 24),
                {{1, "error", "entry 5 is left out: its line holds a NUL byte (at column 21)"}},
                1},
        IniCase{"line_longer_than_a_stretch",
                "Menu5=" + std::string(70, 't') + "!" + std::string(300, 'c') + "\n",
                {{1, "error", "its line is 378 characters long, and the menu reads at most 255"}},
                1},
        IniCase{"stretch_of_a_long_comment_sets_an_entry",
                "; " + std::string(253, 'x') + "Menu6=Six!six\n",
                {{1, "error", "the piece from column 256 begins with Menu6=, so it sets entry 6"}},
                1},
        IniCase{"long_comment_alone",
                "; " + std::string(300, 'x') + "\n",
                {{1, "warning", "303 characters long with its line end: the menu reads lines"}},
                0},
        IniCase{"entries_in_any_order", "Menu7=Seven!seven\nMenu2=Two!two\n", {}, 0},
        IniCase{"menu_one",
                "Menu1=Anything!rm -rf /tmp/nothing\n",
                {{1, "error", "Menu1= is ignored: entry 1 is always the shell"}},
                1},
        IniCase{
            "menu_given_twice",
            "Menu3=A!a\nMenu3=B!b\n",
            {{2, "error", "Menu3= is given again: the menu reads only the first one, at line 1"}},
            1},
        IniCase{"menu_zero_and_ten",
                "Menu0=Zero!z\nMenu10=Ten!t\nMenu05=Five!f\n",
                {{1, "error", "'Menu0=' is not a key: the menu has no entry 0"},
                 {2, "error", "'Menu10=' is not a key: the menu has no entry 10"},
                 {3, "error", "'Menu05=' is not a key: the menu has no entry 05"}},
                1},
        IniCase{
            "key_not_in_first_column_or_blank_before_equals",
            " Menu5=A!a\nMenu6 =B!b\nMenu6=C!c\n",
            {{1, "error", "a key must start in the first column; entry 5 is not shown"},
             {2, "error", "no blank may stand before the '='; entry 6 comes from line 3 instead"}},
            1}));

INSTANTIATE_TEST_SUITE_P(
    Settings, CheckIni,
    testing::Values(
        IniCase{"timeout_zero",
                "Timeout=0\n",
                {{1, "warning", "Timeout=0: the menu does not wait at all"}},
                0},
        IniCase{"timeout_negative",
                "Timeout=-1\n",
                {{1, "error", "Timeout=-1 is negative: it counts tenths of a second in 16 bits"}},
                1},
        IniCase{"timeout_wraps",
                "Timeout=7200\n",
                {{1, "error", "so the menu waits 646.4 seconds instead"}},
                1},
        IniCase{"timeout_longest_that_does_not_wrap", "Timeout=6553\n", {}, 0},
        IniCase{"timeout_just_past_the_longest",
                "Timeout=6554\n",
                {{1, "error", "so the menu waits 0.4 seconds instead"}},
                1},
        IniCase{"timeout_beyond_32_bits",
                "Timeout=99999999999\n",
                {{1, "error", "Timeout=99999999999 (taken as 2147483647) is more than"}},
                1},
        IniCase{"timeout_with_text_after_the_number",
                "Timeout=30s\nPause=ON ; wait\n",
                {{1, "warning", "the text after Timeout=30 ('s') is ignored"},
                 {2, "warning", "a ';' starts a comment only at the start of a line"}},
                0},
        IniCase{"timeout_not_a_number_then_a_good_one",
                "Timeout=abc\nTimeout=20\n",
                {{1, "error",
                  "Timeout=abc is not a number: the menu passes this line over, "
                  "and the countdown comes from line 2 instead"}},
                1},
        IniCase{"blank_timeout_hides_a_good_line",
                "Timeout=\nTimeout=3\nTimeout=4\n",
                {{1, "error", "keeps the built-in 15 seconds, so line 2 is never read"},
                 {3, "error",
                  "this line is never read, since the search for Timeout= stops at "
                  "line 1"}},
                1},
        IniCase{"timeout_given_twice",
                "Timeout=20\nTimeout=40\n",
                {{2, "error", "the menu reads only the first one, at line 1"}},
                1},
        IniCase{"timeout_in_other_case_and_with_blanks",
                "timeout=30\nTimeout = 30\n  Timeout=30\nTimeout 30\n",
                {{1, "error", "keys are case-sensitive; the built-in 15 seconds stay"},
                 {2, "error", "no blank may stand before the '='"},
                 {3, "error", "a key must start in the first column"},
                 {4, "error", "there is no '=' after the key"}},
                1},
        IniCase{"pause_word_unknown",
                "Pause=yes\n",
                {{1, "error", "Pause=yes is neither ON nor OFF: the menu keeps the built-in OFF"}},
                1},
        IniCase{"pause_blank_hides_on",
                "Pause=\nPause=ON\n",
                {{1, "error",
                  "Pause= has no value: the menu stops looking for Pause= here and "
                  "keeps the built-in OFF, so line 2 is never read"}},
                1},
        IniCase{"pause_in_any_case_and_order", "Pause=on\nMenu2=a!b\nTimeout=4\n", {}, 0},
        IniCase{"empty_file", "", {}, 0},
        IniCase{"comments_and_blank_lines", "; x\n\n   \n;Timeout=\n", {}, 0}));

INSTANTIATE_TEST_SUITE_P(
    Bytes, CheckIni,
    testing::Values(
        IniCase{"ctrl_z_inside",
                "Menu2=A!a\x1a\nTimeout=5\n",
                {{1, "warning", "a Ctrl-Z at column 10 is read as an ordinary character"}},
                0},
        IniCase{"lone_carriage_return",
                "Menu2=A!a\rb\n",
                {{1, "warning", "a carriage return at column 10 is not followed by a line feed"}},
                0},
        IniCase{"lone_carriage_return_hides_a_key",
                "Menu2=A!a\rMenu3=B!b\r",
                {{1, "error", "the Menu3= after it is not read as a key"}},
                1},
        IniCase{
            "title_not_utf8",
            "Menu2=Caf\xe9!true\n",
            {{1, "warning", "the title of entry 2 is not valid UTF-8 (byte 0xE9 at column 10)"}},
            0},
        IniCase{"title_utf8", "Menu2=Caf\xc3\xa9 \xe2\x82\xac!true\n", {}, 0},
        IniCase{"nul_stops_a_scan",
                std::string("Pause=\0ON\nPause=OFF\n", 20),
                {{1, "error", "NUL byte at column 7"}},
                1},
        IniCase{"nul_at_the_start_stops_both_scans",
                std::string("\0\nTimeout=5\nPause=ON\n", 21),
                {{1, "error", "search for Timeout= stops here, so line 2 is never read"},
                 {1, "error", "search for Pause= stops here, so line 3 is never read"}},
                1},
        IniCase{"piece_of_a_long_line_with_a_blank_timeout",
                "; " + std::string(253, 'x') + "Timeout=\nTimeout=5\n",
                {{1, "error",
                  "the piece from column 256 begins with Timeout= with nothing after "
                  "it; the menu stops looking for Timeout= there and keeps the "
                  "built-in 15 seconds, so line 2 is never read"}},
                1},
        IniCase{"utf8_byte_order_mark_hides_the_first_key",
                "\xef\xbb\xbfMenu2=A!a\nTimeout=5\n",
                {{1, "error", "byte order mark, which the menu reads as text, so the Menu2= on"}},
                1},
        IniCase{"utf16_is_one_finding",
                std::string("\xff\xfeM\0e\0n\0u\0\x32\0=\0A\0!\0a\0\n\0T\0", 22),
                {{1, "error", "UTF-16 byte order mark"}},
                1},
        IniCase{"utf16_big_endian_is_one_finding",
                std::string("\xfe\xff\0M\0e\0n\0u\0\x32\0=\0A\0!\0a\0\n", 22),
                {{1, "error", "UTF-16 byte order mark"}},
                1},
        // Counted from the line's first column, on a line below the first.
        IniCase{"nul_on_a_line_that_is_no_key",
                std::string("Menu2=A!a\n# note\0 more\n", 23),
                {{2, "warning", "neither a key nor a comment"},
                 {2, "warning", "a NUL byte at column 7: the menu reads this line only up to it"}},
                0},
        IniCase{"misspelt_keys",
                "Timout=10\nMenue3=A!a\nPaus=ON\nTimer=5\n",
                {{1, "error", "'Timout=' is not a key the menu knows: did you mean Timeout=?"},
                 {2, "error", "did you mean Menu3=?"},
                 {3, "error", "did you mean Pause=?"},
                 {4, "warning", "unknown key 'Timer='"}},
                1},
        IniCase{"other_lines",
                "[boot]\nFoo=bar\n# comment\n",
                {{1, "warning", "the menu has no sections"},
                 {2, "warning", "unknown key 'Foo='"},
                 {3, "warning", "neither a key nor a comment"}},
                0}));

// Entry commands for the menu at boot that hold nothing: each in a file of its own, then
// all in one, give no finding at all.
const char* const SILENT_COMMANDS[] = {
    "Menu2=Reboot!systemctl reboot",
    "Menu3=Power off!systemctl poweroff",
    "Menu4=Rescue mode!systemctl --no-block isolate rescue.target",
    "Menu5=Text mode this once!systemctl --no-block isolate multi-user.target",
    "Menu6=No SSH this boot!systemctl mask --runtime --now ssh.service",
    "Menu7=Start the web server now!systemctl --no-block start nginx.service",
    "Menu8=The journal of this boot!journalctl -b -n 40 --no-pager",
    "Menu9=Check the root disk!fsck -n /dev/vda",
    // Not waiting: other verbs, --no-block anywhere, the background.
    "Menu2=Halt!systemctl halt",
    "Menu2=Kexec!/bin/systemctl kexec",
    "Menu2=Stop it!systemctl stop nginx.service",
    "Menu2=Mask it now!systemctl mask --now nginx.service",
    "Menu2=Enable for next boot!systemctl enable nginx.service",
    "Menu2=Block after the verb!systemctl start --no-block nginx.service",
    "Menu2=In the background!systemctl start nginx.service &",
    "Menu2=A list in the background!true && systemctl isolate multi-user.target &",
    "Menu2=Is it up!systemctl is-active nginx.service",
    // Not paging: --no-pager, a pipe, a file, a closed output, the pager turned off, a
    // journal followed, the journal's actions, verbs that print a line.
    "Menu2=Last errors!journalctl -b -p err | tail -n 20",
    "Menu2=Keep the journal!journalctl -b > /root/boot.log",
    "Menu2=Discard!journalctl -b 1>/dev/null",
    "Menu2=Closed!journalctl -b >&-",
    "Menu2=In a group!{ systemctl status; journalctl -b; } >/tmp/state",
    "Menu2=In a subshell!(systemctl status) | cat",
    "Menu2=A loop into a pipe!for u in a b; do systemctl status $u; done | cat",
    "Menu2=Status!SYSTEMD_PAGER= systemctl status",
    "Menu2=Status!SYSTEMD_PAGER=cat systemctl status nginx.service",
    "Menu2=Failed!PAGER=cat systemctl --failed",
    "Menu2=Exported!export SYSTEMD_PAGER=cat; systemctl list-units; journalctl -b",
    "Menu2=Exported later!SYSTEMD_PAGER=cat; export SYSTEMD_PAGER; journalctl -b",
    "Menu2=Through env!env SYSTEMD_PAGER=cat journalctl -b",
    "Menu2=Dumb terminal!TERM=dumb journalctl -b",
    "Menu2=Follow the journal!journalctl -fu nginx.service",
    "Menu2=Free journal space!journalctl --vacuum-time=2d",
    "Menu2=Journal size!journalctl --disk-usage",
    "Menu2=Clock!timedatectl",
    "Menu2=End a session!loginctl terminate-user bob",
    // Neither: in quotes, after a comment, behind a variable, only looked up.
    "Menu2=Quoted!echo 'systemctl start x; journalctl'",
    "Menu2=Comment!true # systemctl isolate multi-user.target",
    "Menu2=Variable!$SYSTEMCTL isolate multi-user.target",
    "Menu2=Looked up!command -v journalctl",
};

std::vector<IniCase> silent_cases() {
    std::vector<IniCase> cases;
    std::string all;
    for (const char* line : SILENT_COMMANDS) {
        std::string ini = std::string(line) + "\n";
        cases.push_back(IniCase{line, ini, {}, 0});
        if (cases.size() <= 8) {
            all += ini; // the eight entries of one menu
        }
    }
    cases.push_back(IniCase{"all_recipes_in_one_file", all + "Timeout=20\n", {}, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SilentCommands, CheckIni, testing::ValuesIn(silent_cases()));

// Commands that hold the console at boot: a warning on the entry's line, with the reason
// and the command as it should be written.
INSTANTIATE_TEST_SUITE_P(
    HoldingCommands, CheckIni,
    testing::Values(
        IniCase{"isolate",
                "; boot menu\nMenu7=Text mode!systemctl isolate multi-user.target\n",
                {{2, "warning",
                  "entry 7 runs 'systemctl isolate multi-user.target', which waits for the boot, "
                  "and the boot waits for the menu: the console holds until Ctrl+C; write "
                  "'systemctl --no-block isolate multi-user.target'"}},
                0},
        IniCase{"journalctl",
                "; boot menu\n\nMenu8=The journal of this boot!journalctl -b\n",
                {{3, "warning",
                  "entry 8 runs 'journalctl -b', which opens a pager on the console: with more "
                  "than a screenful, the menu comes back only after q; add --no-pager"}},
                0},
        IniCase{"every_starting_verb",
                "Menu2=A!systemctl start a\nMenu3=B!systemctl restart b\n"
                "Menu4=C!systemctl try-restart c\nMenu5=D!systemctl reload-or-restart d\n"
                "Menu6=E!systemctl try-reload-or-restart e\n"
                "Menu7=F!systemctl reload-or-try-restart f\nMenu8=G!systemctl force-reload g\n"
                "Menu9=H!systemctl condrestart h\n",
                {{1, "warning", "'systemctl start a', which waits for the unit to start"},
                 {2, "warning", "write 'systemctl --no-block restart b'"},
                 {3, "warning", "write 'systemctl --no-block try-restart c'"},
                 {4, "warning", "write 'systemctl --no-block reload-or-restart d'"},
                 {5, "warning", "write 'systemctl --no-block try-reload-or-restart e'"},
                 {6, "warning", "write 'systemctl --no-block reload-or-try-restart f'"},
                 {7, "warning", "write 'systemctl --no-block force-reload g'"},
                 {8, "warning", "write 'systemctl --no-block condrestart h'"}},
                0},
        IniCase{"enable_with_now",
                "Menu2=A!systemctl enable --now a\nMenu3=B!systemctl reenable b --now\n"
                "Menu4=C!systemctl --now unmask c\nMenu5=D!systemctl enable d\n",
                {{1, "warning", "write 'systemctl --no-block enable --now a'"},
                 {2, "warning", "write 'systemctl --no-block reenable b --now'"},
                 {3, "warning", "write 'systemctl --no-block --now unmask c'"}},
                0},
        IniCase{"targets",
                "Menu2=Normal!systemctl default\nMenu3=Desktop!systemctl -q isolate graphical\n"
                "Menu4=Rescue!systemctl rescue\nMenu5=Emergency!systemctl isolate "
                "emergency.target\n",
                {{1, "warning", "'systemctl default', which waits for the boot"},
                 {2, "warning", "write 'systemctl --no-block -q isolate graphical'"},
                 {3, "warning",
                  "'systemctl rescue', which waits for rescue mode, and that stops the menu "
                  "first: the menu ends by the signal in the middle of the command, not by "
                  "itself; write 'systemctl --no-block rescue'"},
                 {4, "warning", "which waits for emergency mode"}},
                0},
        IniCase{"options_with_values_before_the_verb",
                "Menu2=A!systemctl --job-mode fail -p Id start a\n",
                {{1, "warning", "write 'systemctl --no-block --job-mode fail -p Id start a'"}},
                0},
        IniCase{"wrapped_quoted_and_in_lists",
                "Menu2=A!sudo -u root nice -n 5 /bin/systemctl start a\n"
                "Menu3=B!true && exec systemctl \"isolate\" 'multi-user.target' || echo no\n"
                "Menu4=C!if true; then timeout 30 systemctl start c; fi\n",
                {{1, "warning", "write 'sudo -u root nice -n 5 /bin/systemctl --no-block start a'"},
                 {2, "warning",
                  "'exec systemctl \"isolate\" 'multi-user.target'', which waits for the boot"},
                 {3, "warning", "write 'timeout 30 systemctl --no-block start c'"}},
                0},
        IniCase{"systemctl_pages",
                "Menu2=A!systemctl status nginx\nMenu3=B!systemctl\nMenu4=C!systemctl -a -t "
                "service\nMenu5=D!systemctl cat ssh.service\nMenu6=E!systemctl list-timers\n",
                {{1, "warning", "'systemctl status nginx', which opens a pager"},
                 {2, "warning", "'systemctl', which opens a pager"},
                 {3, "warning", "'systemctl -a -t service', which opens a pager"},
                 {4, "warning", "'systemctl cat ssh.service', which opens a pager"},
                 {5, "warning", "'systemctl list-timers', which opens a pager"}},
                0},
        IniCase{"standard_error_is_still_the_console",
                "Menu2=A!journalctl -b 2>/dev/null\nMenu3=B!journalctl -b >&2\n",
                {{1, "warning", "'journalctl -b', which opens a pager"},
                 {2, "warning", "'journalctl -b', which opens a pager"}},
                0},
        IniCase{"other_tools_that_page",
                "Menu2=A!loginctl\nMenu3=B!networkctl status\nMenu4=C!busctl tree\n"
                "Menu5=D!timedatectl list-timezones\nMenu6=E!localectl list-keymaps\n"
                "Menu7=F!coredumpctl list\nMenu8=G!machinectl\nMenu9=H!systemd-analyze blame\n",
                {{1, "warning", "'loginctl', which opens a pager"},
                 {2, "warning", "'networkctl status', which opens a pager"},
                 {3, "warning", "'busctl tree', which opens a pager"},
                 {4, "warning", "'timedatectl list-timezones', which opens a pager"},
                 {5, "warning", "'localectl list-keymaps', which opens a pager"},
                 {6, "warning", "'coredumpctl list', which opens a pager"},
                 {7, "warning", "'machinectl', which opens a pager"},
                 {8, "warning", "'systemd-analyze blame', which opens a pager"}},
                0},
        IniCase{"pager_left_on",
                "Menu2=A!SYSTEMD_PAGER=less PAGER=cat journalctl\n"
                "Menu3=B!SYSTEMD_PAGER=cat; journalctl -e\n",
                {{1, "warning", "'SYSTEMD_PAGER=less PAGER=cat journalctl', which opens a pager"},
                 {2, "warning", "'journalctl -e', which opens a pager"}},
                0},
        IniCase{"each_command_of_an_entry",
                "Menu2=A!systemctl start a; journalctl -b | tail; journalctl -u a\n",
                {{1, "warning", "'systemctl start a', which waits"},
                 {1, "warning", "'journalctl -u a', which opens a pager"}},
                0},
        // Entry 1 is the shell, and an entry left out runs nothing: their commands are not
        // judged.
        IniCase{"only_entries_the_menu_runs",
                "Menu1=Shell!systemctl isolate multi-user.target\nMenu2=!journalctl -b\n",
                {{1, "error", "Menu1= is ignored"}, {2, "error", "there is no title before"}},
                1}));

// A file with one mistake of each kind gives exactly one line per mistake, on its line.
TEST(CheckNewUser, OneLinePerMistake) {
    struct Mistake {
        const char* line;
        bool reported; // false: a good line, or one named by the mistake above it
    };
    const Mistake mistakes[] = {
        {"menu4=Lower case!true", true},
        {" Menu5=Indented!true", true},
        {"Menu6 =Blank before equals!true", true},
        {"Menu0=Zero!true", true},
        {"Menu10=Ten!true", true},
        {"Menu1=My shell!bash", true},
        {"Menu2=Two!true", false},
        {"Menu2=Two again!true", true},
        {"Menu3=No bang", true},
        {"Menu4=Empty command!", true},
        {"Menu7=!no title", true},
        {"Menu8=A title much too wide for the eighty columns of the console screen it is "
         "on!true",
         true},
        {"Menu9=Latin-1 caf\xe9!true", true},
        {"Timeout=", true},
        {"Timeout=20", false},
        {"Pause=maybe", true},
        {"Foo=bar", true},
        {"Timout=10", true},
    };
    std::string ini;
    std::vector<int> expected;
    for (std::size_t i = 0; i < std::size(mistakes); ++i) {
        ini += std::string(mistakes[i].line) + "\n";
        if (mistakes[i].reported) {
            expected.push_back(static_cast<int>(i) + 1);
        }
    }
    Outcome result = check({"-"}, ini);
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), expected.size()) << result.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("<stdin>:" + std::to_string(expected[i]) + ": ", 0), 0u)
            << lines[i];
    }
    EXPECT_EQ(result.status, 1);
}

TEST(CheckNewUser, SampleIsClean) {
    Outcome result = check({MORVANE_SAMPLE_INI});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    Outcome strict = check({"--strict", MORVANE_SAMPLE_INI});
    EXPECT_EQ(strict.status, 0) << strict.err;
}

// Entry 1 as the boot files start the menu, with --rescue-shell.
const std::string RESCUE_SHELL_LINE =
    "\t   started by the boot files, with --rescue-shell: root's shell behind the root password, "
    "through sulogin; refused in an initramfs, unless the shell was opened there "
    "(MORVANE_SHELL=open)\n";

TEST(CheckShow, TheMenuAsItWillStand) {
    TempDir dir;
    write_file(dir.file("Morvane.INI"), "Menu3=Restore!restore.cmd\nMenu2=Check disk!chkdsk /f\n"
                                        "Menu5=Title\nMenu6=Empty!\nTimeout=7200\nPause=on\n");
    Outcome result = run(CHECK, {"--show", dir.file("Morvane.INI")}, "",
                         {{"COMSPEC", "/bin/myshell -i"}, {"SHELL", "/bin/other"}});
    EXPECT_EQ(result.out, "The menu as it will stand:\n"
                          "\n"
                          "\t1) OS/2 Shell\n"
                          "\t2) Check disk\n"
                          "\t3) Restore\n"
                          "\t5) Title\n"
                          "\n"
                          "\t6) Empty\n"
                          "\n"
                          "\t0) Exit Immediately and continue boot process\n"
                          "\n"
                          "Commands:\n"
                          "\t1: /bin/myshell -i (the shell, from COMSPEC), "
                          "started by hand\n" +
                              RESCUE_SHELL_LINE +
                              "\t2: chkdsk /f\n"
                              "\t3: restore.cmd\n"
                              "\t5: none: the key only beeps\n"
                              "\t6: an empty command line\n"
                              "Countdown: 646.4 seconds (Timeout=7200 wraps)\n"
                              "Pause after commands: ON, a key is awaited after each command\n");
    EXPECT_EQ(lines_of(result.err).size(), 3u) << result.err;
    EXPECT_EQ(result.status, 1);
}

TEST(CheckShow, ShellFallsBackAsTheMenuTakesIt) {
    Outcome shell = run(CHECK, {"--show", "-"}, "", {{"COMSPEC", ""}, {"SHELL", "/bin/dash"}});
    EXPECT_NE(shell.out.find("\t1: /bin/dash (the shell, from SHELL), started by hand\n" +
                             RESCUE_SHELL_LINE),
              std::string::npos)
        << shell.out;
    EXPECT_NE(shell.out.find("Countdown: 15 seconds\nPause after commands: OFF\n"),
              std::string::npos)
        << shell.out;
    Outcome none =
        run(CHECK, {"--show", "-"}, "", {{"COMSPEC", std::nullopt}, {"SHELL", std::nullopt}});
    EXPECT_NE(none.out.find("\t1: /bin/sh (the shell, from neither COMSPEC nor SHELL), started "
                            "by hand\n" +
                            RESCUE_SHELL_LINE),
              std::string::npos)
        << none.out;
    EXPECT_EQ(none.status, 0);
}

// A command's control characters, DEL among them, are written as escapes: raw, they would
// act on the terminal that shows the menu.
TEST(CheckShow, ControlCharactersInACommandAreEscaped) {
    Outcome result = run(CHECK, {"--show", "-"},
                         "Menu2=Odd!printf 'a\x7f\x1b[2J\x01"
                         "b'\tdone\nMenu3=Plain!ls\n",
                         {{"COMSPEC", "/bin/sh"}});
    EXPECT_NE(result.out.find("\t2: printf 'a\\x7F\\x1B[2J\\x01b'\tdone\n\t3: ls\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find('\x7f'), std::string::npos);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

TEST(CheckInput, StandardInput) {
    Outcome result = check({"-"}, "Menu2=A!a\nMenu2=B!b\n");
    EXPECT_EQ(result.err, "<stdin>:2: error: Menu2= is given again: the menu reads only the "
                          "first one, at line 1, and never this line\n");
    EXPECT_EQ(result.status, 1);
    Outcome empty = check({"-"});
    EXPECT_EQ(empty.err, "");
    EXPECT_EQ(empty.status, 0);
}

void expect_cannot_open(const Outcome& result, const std::string& path, const std::string& reason) {
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], "morvane-check: cannot open '" + path + "': " + reason);
    EXPECT_NE(lines[1].find("prints \"Could not open INI-File " + path +
                            "! Working with defaults...\", waits up to 15 seconds for a key"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(result.status, 2);
}

TEST(CheckInput, FilesThatCannotBeOpened) {
    TempDir dir;
    expect_cannot_open(check({dir.file("none.ini")}), dir.file("none.ini"),
                       "No such file or directory");
    expect_cannot_open(check({dir.path()}), dir.path(), "Is a directory");
    // A FIFO would block a reader; the menu refuses it, and so does the check, at once.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    expect_cannot_open(check({dir.file("fifo")}), dir.file("fifo"), "not a regular file");
    // Nor a device, whoever may write it.
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
    expect_cannot_open(check({dir.file("zero")}), dir.file("zero"), "not a regular file");
    if (geteuid() != 0) {
        write_file(dir.file("secret.ini"), "Menu2=A!a\n", 0);
        expect_cannot_open(check({dir.file("secret.ini")}), dir.file("secret.ini"),
                           "Permission denied");
    }
}

// Run as root, the checker opens the file as the menu run as root does, and says so in the
// menu's words when the menu would refuse it.
TEST(CheckInput, FilesTheMenuRunAsRootRefuses) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only run as root does the check refuse files others can change";
    }
    for (const RefusedIni& refused : refused_inis()) {
        SCOPED_TRACE(refused.name);
        TempDir dir;
        std::string ini_path = dir.file("Morvane.INI");
        std::string reason = refused.make(dir, ini_path);
        Outcome result = check({ini_path});
        std::vector<std::string> lines = lines_of(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        EXPECT_EQ(lines[0],
                  "morvane-check: the menu, run as root, refuses '" + ini_path + "': " + reason);
        EXPECT_NE(lines[1].find("prints \"Could not open INI-File " + ini_path +
                                "! Working with defaults...\", waits up to 15 seconds for a key"),
                  std::string::npos)
            << lines[1];
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
    }
}

// What an initramfs builder copies into the image: each program that the entries the menu
// runs name, once, in their order, as written; whatever the findings, which it leaves out.
TEST(CheckPrograms, EachProgramOnceAsWritten) {
    const std::string ini =
        "; programs\n"
        "Menu1=Shell!bash\n"
        "Menu2=Disks!lsblk 2>/dev/null || cat /proc/partitions\n"
        "Menu3=Log!SYSTEMD_PAGER=cat journalctl -b | tail -n 20; echo done\n"
        "Menu4=Check!'/sbin/fsck' -n \"/dev/vda\"; test -d /mnt && cd /mnt\n"
        "Menu5=Loop!for d in /dev/sd?; do [ -b \"$d\" ] && blkid \"$d\"; done\n"
        "Menu6=Wrapped!timeout 30 nice -n 5 env LANG=C /usr/sbin/smartctl -a x\n"
        "Menu7=Expanded!$EDITOR /etc/fstab; `which vi` x; ls *.conf; ./*.sh\n"
        "Menu8=No command\n"
        "Menu9=Again!(lsblk); command -v fsck; exec /bin/sh -l\n"
        "Timeout=-1\n";
    TempDir dir;
    write_file(dir.file("Morvane.INI"), ini);
    Outcome result = check({"--programs", dir.file("Morvane.INI")});
    EXPECT_EQ(result.out, "lsblk\ncat\njournalctl\ntail\n/sbin/fsck\nblkid\ntimeout\nnice\nenv\n"
                          "/usr/sbin/smartctl\nls\n/bin/sh\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    Outcome piped = check({"--programs", "-"}, ini);
    EXPECT_EQ(piped.out, result.out);
    EXPECT_EQ(piped.status, 0);
    Outcome none =
        check({"--programs", "-"}, "Menu2=Only a title\nMenu3=Shell things!cd /; true\n");
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.status, 0);
}

TEST(CheckPrograms, FileThatCannotBeReadAndOtherOptions) {
    TempDir dir;
    Outcome missing = check({"--programs", dir.file("none.ini")});
    expect_cannot_open(missing, dir.file("none.ini"), "No such file or directory");
    EXPECT_EQ(missing.out, "");
    for (const char* other : {"--show", "--strict"}) {
        Outcome both = check({"--programs", other, "-"}, "Menu2=A!a\n");
        EXPECT_EQ(both.status, 2) << other;
        EXPECT_EQ(both.err, "morvane-check: --programs prints the programs alone: it takes "
                            "neither --strict nor --show\n"
                            "Try 'morvane-check --help' for more information.\n");
        EXPECT_EQ(both.out, "");
    }
}

TEST(CheckInput, ShowWithAMissingFileShowsTheBuiltInMenu) {
    TempDir dir;
    Outcome result = run(CHECK, {"--show", dir.file("none.ini")}, "", {{"COMSPEC", "/bin/sh"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("\t1) OS/2 Shell\n\n\t0) Exit"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Countdown: 15 seconds\n"), std::string::npos) << result.out;
}

TEST(CheckUsage, OptionsAndTheirErrors) {
    Outcome help = check({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: morvane-check [--strict] [--show] [FILE]\n", 0), 0u);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_NE(help.out.find("       morvane-check --programs [FILE]\n"), std::string::npos);
    EXPECT_EQ(help.err, "");
    Outcome version = check({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "morvane-check (Morvane) 1.0\n");
    Outcome unknown = check({"--fix"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "morvane-check: unknown option '--fix'\n"
                           "Try 'morvane-check --help' for more information.\n");
    Outcome two = check({"a.ini", "b.ini"});
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(lines_of(two.err).at(0), "morvane-check: only one FILE can be checked at a time");
    // After "--" a name that starts with "-" is a file.
    TempDir dir;
    write_file(dir.file("-x.ini"), "Menu1=A!a\n");
    Outcome dashed = run(CHECK, {"--", "-x.ini"}, "", {}, dir.path());
    EXPECT_EQ(dashed.status, 1);
    EXPECT_EQ(dashed.err.rfind("-x.ini:1: error: Menu1= is ignored", 0), 0u) << dashed.err;
}

// Options as Linux programs take them: a long option shortened to a beginning that names
// only it, in any order with the FILE; each refusal says what was wrong.
TEST(CheckUsage, OptionsParsedAsGetoptLongDoes) {
    TempDir dir;
    write_file(dir.file("Morvane.INI"), "Timeout=1\n");
    std::string ini = dir.file("Morvane.INI");
    Outcome shortened = check({ini, "--sh", "--str"});
    EXPECT_EQ(shortened.status, 0) << shortened.err;
    EXPECT_NE(shortened.out.find("Countdown: 1 second\n"), std::string::npos) << shortened.out;
    struct Refused {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Refused refused[] = {
        {{"--s", ini}, "morvane-check: option '--s' is ambiguous: --strict, --show"},
        {{"--show=yes", ini}, "morvane-check: option '--show' takes no value"},
        {{"-x", ini}, "morvane-check: unknown option '-x'"},
        {{ini, "--strictly"}, "morvane-check: unknown option '--strictly'"},
    };
    for (const Refused& r : refused) {
        Outcome result = check(r.arguments);
        EXPECT_EQ(result.status, 2) << r.says;
        EXPECT_EQ(result.err,
                  std::string(r.says) + "\nTry 'morvane-check --help' for more information.\n");
        EXPECT_EQ(result.out, "");
    }
}

// Without FILE: the Morvane.INI beside the program file, found through the link in bin/ as
// the menu finds its own, and never one in the current directory.
TEST(CheckNoFile, FindsTheIniBesideItselfThroughALink) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("lib/morvane"));
    std::filesystem::create_directories(dir.file("bin"));
    std::string program = dir.file("lib/morvane/morvane-check");
    std::filesystem::copy_file(CHECK, program);
    std::filesystem::create_symlink("../lib/morvane/morvane-check", dir.file("bin/morvane-check"));
    std::string ini = dir.file("lib/morvane/Morvane.INI");
    write_file(ini, "Menu2=A!a\nTimeout=\n");
    write_file(dir.file("Morvane.INI"), "Menu1=not this one\n");

    Outcome result = run(dir.file("bin/morvane-check"), {}, "", {}, dir.path());
    EXPECT_EQ(result.err.rfind(ini + ":2: error: Timeout= has no value", 0), 0u) << result.err;
    EXPECT_EQ(result.status, 1);

    // Started by bare name along PATH, from another directory.
    Outcome by_name = run("/bin/sh", {"-c", "morvane-check --strict"}, "",
                          {{"PATH", dir.file("bin") + ":/usr/bin:/bin"}}, "/");
    EXPECT_EQ(by_name.err, result.err);

    std::filesystem::remove(ini);
    expect_cannot_open(run(dir.file("bin/morvane-check"), {}), ini, "No such file or directory");
}

// Beside a program in a directory too long for the menu's INI path, the menu says it cannot
// open the file, naming the path whole: so does the checker's account of what it does.
TEST(CheckNoFile, DirectoryTooLongForTheIniPathIsNamedWhole) {
    TempDir root;
    std::string directory = root.path();
    while (directory.size() <= 250) {
        directory += "/" + std::string(40, 'd');
    }
    std::filesystem::create_directories(directory);
    std::string program = directory + "/morvane-check";
    std::filesystem::copy_file(CHECK, program);
    write_file(directory + "/Morvane.INI", "Menu2=Not read!true\n");
    Outcome result = run(program, {});
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], "morvane-check: cannot open the Morvane.INI beside '" + program +
                            "': its path is longer than the 255 characters the menu can hold");
    EXPECT_NE(lines[1].find("prints \"Could not open INI-File " + directory +
                            "/Morvane.INI! Working with defaults...\""),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(result.status, 2);
}

TEST(CheckNoFile, BuildTreeChecksTheSampleBesideTheBuiltMenu) {
    Outcome result = check({});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The installed tree: lib/morvane/morvane-check with a relative link in bin/.
TEST(CheckInstall, ProgramInLibAndRelativeLinkInBin) {
    TempDir dir;
    std::string output;
    ASSERT_EQ(install_build_tree(dir.path(), "/usr", "", &output), 0) << output;
    std::string program = dir.file("usr/lib/morvane/morvane-check");
    std::string link = dir.file("usr/bin/morvane-check");
    struct stat info;
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "../lib/morvane/morvane-check");

    // Whatever stands at the INI's place (a link to /etc, once the menu is installed) is
    // replaced, never written through.
    std::string ini = dir.file("usr/lib/morvane/Morvane.INI");
    std::filesystem::remove(ini);
    write_file(ini, "Pause=perhaps\n");
    Outcome result = run(link, {});
    EXPECT_EQ(result.err.rfind(ini + ":1: error: Pause=perhaps is neither ON nor OFF", 0), 0u)
        << result.err;
    EXPECT_EQ(result.status, 1);
}

// Built with AddressSanitizer, a program reserves terabytes of address space and keeps
// freed memory in quarantine: a limit on address space stops it at start, and its peak
// memory is mostly the sanitizer's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// Peak memory the checker may take on any input, far above what it needs (a few MB).
constexpr long MOST_MEMORY_KB = SANITIZED ? 512 * 1024 : 32 * 1024;
// Up to this long without a word: the checker speaks only once it has read its input.
constexpr int SLOW_SECONDS = 50;

std::string shell_quoted(const std::string& text) {
    return "'" + text + "'";
}

const std::string NOT_A_KEY = "warning: this line is neither a key nor a comment (a comment "
                              "starts with ';'); the menu ignores it";

// 4 MiB, the most the check reads, of "y\n" or "x\n": three findings, their sum, and where
// the check stopped with the menu still looking for every key.
void expect_stopped_on_short_lines(const Outcome& result, const std::string& name) {
    EXPECT_EQ(result.status, 2) << result.err.substr(0, 2000);
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), 5u) << result.err.substr(0, 2000);
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(lines[static_cast<std::size_t>(line) - 1],
                  name + ":" + std::to_string(line) + ": " + NOT_A_KEY);
    }
    EXPECT_EQ(lines[3], name + ": warning: the same on 2097149 more lines, up to line 2097152");
    EXPECT_EQ(lines[4], "morvane-check: " + name +
                            ": the check stops at line 2097153, after the first 4 MiB, and the "
                            "menu reads on looking for Menu1=, Menu2=, Menu3=, Menu4=, Menu5=, "
                            "Menu6=, Menu7=, Menu8=, Menu9=, Timeout= and Pause=: what it takes "
                            "from the rest is not known");
    EXPECT_EQ(result.out, "");
    EXPECT_LT(result.seconds, SLOW_SECONDS);
}

// An endless standard input ends, in a little memory under a limit on it, with a status
// and a message: never an abort for want of memory.
// Judging 4 MiB of short lines takes the unoptimised sanitizer build most of a minute, more
// on a loaded machine: the plain build runs these two, the fuzzer the same paths with small
// limits under the sanitizers.
constexpr const char* TOO_SLOW_SANITIZED =
    "4 MiB of short lines take the sanitizer build about a minute; the plain build runs this";

TEST(CheckBounds, EndlessStandardInputEndsInBoundedMemory) {
    if (SANITIZED) {
        GTEST_SKIP() << TOO_SLOW_SANITIZED;
    }
    std::string limit = "ulimit -v 200000; ";
    Outcome result = run("/bin/sh", {"-c", limit + "yes | " + shell_quoted(CHECK) + " -"}, "", {},
                         "", SLOW_SECONDS);
    expect_stopped_on_short_lines(result, "<stdin>");
    EXPECT_LT(result.max_rss_kb, MOST_MEMORY_KB);
}

// 40 MB of short lines: the memory and the output stay small.
TEST(CheckBounds, FortyMegabytesOfShortLines) {
    if (SANITIZED) {
        GTEST_SKIP() << TOO_SLOW_SANITIZED;
    }
    TempDir dir;
    std::string path = dir.file("big.ini");
    {
        std::string block;
        for (int i = 0; i < 1 << 19; ++i) {
            block += "x\n";
        }
        std::ofstream file(path, std::ios::binary);
        for (std::size_t written = 0; written < 40'000'000; written += block.size()) {
            file << block;
        }
    }
    Outcome result = run(CHECK, {path}, "", {}, "", SLOW_SECONDS);
    expect_stopped_on_short_lines(result, path);
    EXPECT_LT(result.err_size, 4096u);
    EXPECT_LT(result.max_rss_kb, MOST_MEMORY_KB);
}

// Once every lookup of the menu has ended, nothing further changes what it does: the
// check reads on 1 MiB for the findings, then says it stopped, at the first line that
// starts 1 MiB or more past the end of line 11.
TEST(CheckBounds, StopsAMegabytePastTheMenusLastLookup) {
    std::string settled = "Menu1=Shell!sh\n";
    for (int slot = 2; slot <= 9; ++slot) {
        settled += "Menu" + std::to_string(slot) + "=Entry!true\n";
    }
    settled += "Timeout=5\nPause=ON\n";
    // A comment line of 3 characters ends past 1 MiB, one of 4 exactly at it.
    const std::pair<std::string, int> LINES[] = {{";c\n", 11 + 349526 + 1},
                                                 {";cc\n", 11 + 262144 + 1}};
    for (const auto& [comment, stop_line] : LINES) {
        SCOPED_TRACE(std::to_string(comment.size()) + " characters a line");
        std::string ini = settled;
        for (int i = 0; i < 700'000; ++i) {
            ini += comment;
        }
        ini += "Timeout=9\n"; // never read by the menu, nor checked
        TempDir dir;
        write_file(dir.file("Morvane.INI"), ini);
        Outcome result = run(CHECK, {"--show", dir.file("Morvane.INI")}, "", {}, "", SLOW_SECONDS);
        std::vector<std::string> lines = lines_of(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        EXPECT_EQ(lines[0].rfind(dir.file("Morvane.INI") + ":1: error: Menu1= is ignored", 0), 0u);
        EXPECT_EQ(lines[1], dir.file("Morvane.INI") + ":" + std::to_string(stop_line) +
                                ": warning: the rest of the file is not checked: the menu "
                                "never reads past line 11, where its last lookup ends, and the "
                                "check reads at most 1 MiB beyond that and 4 MiB in all");
        EXPECT_NE(result.out.find("Countdown: 5 seconds\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.status, 1);
    }
}

// Findings of one kind are shown three times, then summed up in one line; each key's
// findings are a kind of their own.
TEST(CheckBounds, AlikeFindingsAreSummedUpAfterThree) {
    std::string ini;
    for (int i = 0; i < 10; ++i) {
        ini += "Menu3=A!a\n";
    }
    ini += "Menu2=x\nMenu4=y\nMenu5=z\nMenu6=w\nFoo=1\nFoo=2\nFoo=3\nFoo=4\n";
    Outcome result = check({"-"}, ini);
    std::vector<std::string> expected;
    for (int line = 2; line <= 4; ++line) {
        expected.push_back("<stdin>:" + std::to_string(line) +
                           ": error: Menu3= is given again: the menu reads only the first one, "
                           "at line 1, and never this line");
    }
    expected.push_back("<stdin>: error: the same on 6 more lines, up to line 10");
    for (int slot : {2, 4, 5, 6}) {
        expected.push_back("<stdin>:" + std::to_string(slot == 2 ? 11 : slot + 8) +
                           ": warning: entry " + std::to_string(slot) +
                           " has no '!', so no command: choosing " + std::to_string(slot) +
                           " only beeps, and the title keeps the line end, so an empty line "
                           "follows it on the menu");
    }
    for (int line = 15; line <= 17; ++line) {
        expected.push_back("<stdin>:" + std::to_string(line) +
                           ": warning: unknown key 'Foo=': the menu reads only Menu2= to Menu9=, "
                           "Timeout= and Pause=, so this line is ignored");
    }
    expected.push_back("<stdin>: warning: the same on line 18");
    EXPECT_EQ(lines_of(result.err), expected) << result.err;
    EXPECT_EQ(result.status, 1);
}

// Every kind of finding is summed up on its own: lines that each make one finding, all of
// them four times over, give each finding three times and then a sum of its own, also where
// two kinds differ only in the key they name, in how the key is miswritten, or in a byte
// held to the end of the line.
TEST(CheckBounds, EachKindIsSummedUpOnItsOwn) {
    struct Row {
        std::string line;
        const char* kind;
        const char* says;
    };
    using namespace std::string_literals;
    const Row rows[] = {
        {"Menu0=a!b\n", "error", "'Menu0=' is not a key: the menu has no entry 0"},
        {"menu4=x!y\n", "error", "'menu4=' is not read as Menu4=: keys are case-sensitive;"},
        {"menu5=x!y\n", "error", "'menu5=' is not read as Menu5=: keys are case-sensitive;"},
        {" menu4=x!y\n", "error",
         "' menu4=' is not read as Menu4=: a key must start in the first column, and keys are "
         "case-sensitive;"},
        {"[boot]\n", "warning", "the menu has no sections: '[boot]' is an ordinary line"},
        {"Timout=5\n", "error", "'Timout=' is not a key the menu knows: did you mean Timeout=?"},
        {"Foo=bar\n", "warning", "unknown key 'Foo='"},
        {"hello world\n", "warning", "this line is neither a key nor a comment"},
        {"Timeout=abc\n", "error", "Timeout=abc is not a number: the menu passes this line over"},
        {";\rTimeout=5\n", "error",
         "a carriage return at column 2 is not followed by a line feed, so the menu does not "
         "end the line there: the Timeout= after it is not read as a key"},
        {";a\rb\n", "warning",
         "a carriage return at column 3 is not followed by a line feed: the menu reads it as an "
         "ordinary character"},
        {";a\x1a b\n", "warning", "a Ctrl-Z at column 3 is read as an ordinary character"},
        {" \0x\n"s, "warning", "a NUL byte at column 2: the menu reads this line only up to it"},
        {";" + std::string(300, 'c') + "\n", "warning",
         "this line is 302 characters long with its line end: the menu reads lines in pieces "
         "of 255"},
    };
    const int count = static_cast<int>(std::size(rows));
    std::string ini;
    for (int round = 0; round < 4; ++round) {
        for (const Row& row : rows) {
            ini += row.line;
        }
    }
    Outcome result = check({"-"}, ini);
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(4 * count)) << result.err;
    std::size_t at = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < count; ++i) {
            const Row& row = rows[i];
            std::string prefix =
                "<stdin>:" + std::to_string(round * count + i + 1) + ": " + row.kind + ": ";
            const std::string& shown = lines[at++];
            EXPECT_EQ(shown.substr(0, prefix.size()), prefix) << shown;
            EXPECT_NE(shown.find(row.says), std::string::npos)
                << shown << "\nshould say: " << row.says;
            if (round == 2) {
                // The sum's place is kept right after the third one shown.
                EXPECT_EQ(lines[at++], std::string("<stdin>: ") + row.kind + ": the same on line " +
                                           std::to_string(3 * count + i + 1));
            }
        }
    }
    EXPECT_EQ(result.status, 1);
}

// Output that cannot be written fails the run, as it does for coreutils.
TEST(CheckOutput, WriteErrorsFail) {
    struct Case {
        const char* name;
        std::string command;
        std::string input;
        std::string err; // standard error when it is not the full device itself
    };
    const std::string full = "morvane-check: write error: No space left on device\n";
    const std::string program = "exec " + shell_quoted(CHECK);
    const Case cases[] = {
        {"help", program + " --help >/dev/full", "", full},
        {"version", program + " --version >/dev/full", "", full},
        {"show", program + " --show - >/dev/full", "Timeout=5\n", full},
        {"warnings", program + " - 2>/dev/full", "Foo=1\n", ""},
        {"errors", program + " - 2>/dev/full", "Menu1=A!a\n", ""},
        {"show and warnings", program + " --show - 2>/dev/full", "Foo=1\n", ""},
    };
    for (const Case& c : cases) {
        Outcome result = run("/bin/sh", {"-c", c.command}, c.input);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    // Standard output written in full beside a full standard error: still a failure.
    Outcome shown = run("/bin/sh", {"-c", program + " --show - 2>/dev/full"}, "Foo=1\n");
    EXPECT_NE(shown.out.find("Countdown: 15 seconds\n"), std::string::npos) << shown.out;
}

// A file name is printed as findings quote what a line holds: no escape sequence reaches
// the terminal, and each finding stays one FILE:LINE: line.
TEST(CheckOutput, ControlCharactersInAFileName) {
    TempDir dir;
    std::string name = "a\x1b[31mred\nnew.ini";
    std::string shown = "'a\\x1B[31mred\\nnew.ini'";
    write_file(dir.file(name), "Foo=1\nFoo=2\nFoo=3\nFoo=4\nFoo=5\nTimeout=-1\n");
    Outcome result = run(CHECK, {name}, "", {}, dir.path());
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), 5u) << result.err;
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(lines[static_cast<std::size_t>(line) - 1].rfind(
                      shown + ":" + std::to_string(line) + ": warning: unknown key 'Foo='", 0),
                  0u)
            << lines[static_cast<std::size_t>(line) - 1];
    }
    EXPECT_EQ(lines[3], shown + ": warning: the same on 2 more lines, up to line 5");
    EXPECT_EQ(lines[4].rfind(shown + ":6: error: Timeout=-1 is negative", 0), 0u) << lines[4];
    EXPECT_EQ(result.status, 1);

    std::string gone = "gone\x1b]0;title\x07\n.ini";
    std::string gone_shown = "gone\\x1B]0;title\\x07\\n.ini";
    Outcome missing = run(CHECK, {gone}, "", {}, dir.path());
    EXPECT_EQ(missing.err.find_first_of("\x1b\x07"), std::string::npos) << missing.err;
    std::vector<std::string> said = lines_of(missing.err);
    ASSERT_EQ(said.size(), 2u) << missing.err;
    EXPECT_EQ(said[0],
              "morvane-check: cannot open '" + gone_shown + "': No such file or directory");
    EXPECT_NE(said[1].find("\"Could not open INI-File " + gone_shown + "! Working with defaults"),
              std::string::npos)
        << said[1];
    EXPECT_EQ(missing.status, 2);
}

// Standard input that cannot be read: status 2 and why.
TEST(CheckInput, UnreadableStandardInput) {
    Outcome result = run("/bin/sh", {"-c", "exec " + shell_quoted(CHECK) + " - </"});
    EXPECT_EQ(result.err, "morvane-check: cannot read standard input: Is a directory\n");
    EXPECT_EQ(result.status, 2);
}

} // namespace
