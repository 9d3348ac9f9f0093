// --rescue-shell: entry 1 behind the root password, through the machine's own sulogin, on a
// pseudo-terminal as a person at the console meets it. The machine's root password is
// never touched: the menu runs in a mount namespace of its own, with a shadow file of the
// test's over /etc/shadow (root's password "secret", a locked account, none), which the
// menu and sulogin both read. Needs root, and a mount namespace; skipped without them.
#include "support/install.h"
#include "support/log_listener.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <sched.h>
#include <string_view>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string TAB = "        ";
constexpr int SETUP_FAILED = 125;
const char MENU_INI[] = "Menu2=Say hello!echo hello\nTimeout=30\nPause=OFF\n";

// openssl passwd -6 -salt morvanetest secret
const std::string SECRET_HASH = "$6$morvanetest$Zf5ke1uIKvgNcrB8pHKsG.JjtV3mMfOwOtdS8l2Nq.8tMV8koKo"
                                "hSHMjJClQoskpCKYUvP2hAZflzY5XqJ3JD1";
const std::string PROMPT = "Give root password for maintenance";
const std::string CONTINUE = "(or press Control-D to continue):";

// The menu under test with the rescue shell's starter beside it, a shadow file holding
// `root_entry` (none when empty), and the log the records go to.
struct Rescue {
    explicit Rescue(const std::string& root_entry)
        : install(std::string(MENU_INI), program_under_test()) {
        std::filesystem::copy_file(MORVANE_SOURCE_DIR "/src/root/rescue-shell.sh",
                                   install.dir.file("rescue-shell"));
        std::filesystem::permissions(install.dir.file("rescue-shell"),
                                     std::filesystem::perms(0755));
        write_file(shadow,
                   (root_entry.empty() ? "" : root_entry + "\n") + "nobody:*:19000:0:99999:7:::\n",
                   0600);
        write_file(no_sulogin, "", 0644);
        write_file(nsswitch, "passwd: files\ngroup: files\nshadow: files\n");
    }
    // In the program's process: the test's shadow file over the machine's, read from files
    // alone (nss-systemd would make up a locked root where the file has none), and with
    // `sulogin_missing` a file that cannot be run over sulogin; seen by it alone. With
    // `terminal_unnamed` the terminal has no name there: nothing stands in /dev/pts.
    std::function<void()> namespace_setup(bool sulogin_missing, bool terminal_unnamed) const {
        std::string shadow_file = shadow;
        std::string nsswitch_file = nsswitch;
        std::string empty_file = no_sulogin;
        return [shadow_file, nsswitch_file, empty_file, sulogin_missing, terminal_unnamed] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(shadow_file.c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) != 0 ||
                (access("/etc/nsswitch.conf", F_OK) == 0 &&
                 mount(nsswitch_file.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) !=
                     0) ||
                (sulogin_missing &&
                 mount(empty_file.c_str(), "/sbin/sulogin", nullptr, MS_BIND, nullptr) != 0) ||
                (terminal_unnamed && mount("none", "/dev/pts", "tmpfs", 0, nullptr) != 0)) {
                _exit(SETUP_FAILED);
            }
        };
    }
    TerminalOptions options(bool rescue = true, bool sulogin_missing = false,
                            bool terminal_unnamed = false) const {
        TerminalOptions result = install.options();
        result.arguments = {"morvane"};
        if (rescue) {
            result.arguments.push_back("--rescue-shell");
        }
        result.environment[log_environment(log).first] = log_environment(log).second;
        // The shell sulogin gives, and the open shell without the option.
        result.environment["SUSHELL"] = "/bin/sh";
        result.environment["COMSPEC"] = "/bin/sh";
        result.environment["PS1"] = "rescue# ";
        result.environment["SYSTEMD_SULOGIN_FORCE"] = std::nullopt;
        // Not an initramfs, unless a test says so, whatever the machine has.
        result.environment["MORVANE_TEST_INITRD_RELEASE"] = install.dir.file("no-initrd-release");
        result.in_child = namespace_setup(sulogin_missing, terminal_unnamed);
        return result;
    }
    LogListener log;
    MenuInstall install;
    std::string shadow = install.dir.file("shadow");
    std::string no_sulogin = install.dir.file("no-sulogin");
    std::string nsswitch = install.dir.file("nsswitch.conf");
};

std::string root_entry(const std::string& password) {
    return "root:" + password + ":19000:0:99999:7:::";
}

// Started on its terminal, the menu's countdown up; false (the test skipping) when the
// program could not be given its namespace.
bool started(Terminal& terminal, int seconds = 30) {
    terminal.wait_until(
        [&] { return terminal.screen_contains(countdown_text(seconds)) || !terminal.running(); },
        5000);
    if (terminal.running()) {
        return true;
    }
    auto status = terminal.wait_exit(0);
    return !(status && WIFEXITED(*status) && WEXITSTATUS(*status) == SETUP_FAILED);
}

#define START_OR_SKIP(terminal)                                                                    \
    do {                                                                                           \
        if (geteuid() != 0) {                                                                      \
            GTEST_SKIP() << "sulogin and the menu's check of root's password need root";           \
        }                                                                                          \
        if (!started(terminal)) {                                                                  \
            GTEST_SKIP() << "no mount namespace for the test's shadow file";                       \
        }                                                                                          \
        ASSERT_TRUE(terminal.screen_contains(countdown_text(30))) << terminal.screen();            \
    } while (false)

// Waits until `text` stands in what was written after `from`.
bool wait_after(Terminal& terminal, std::size_t from, const std::string& text, int timeout_ms) {
    return terminal.wait_until(
        [&] { return terminal.transcript().find(text, from) != std::string::npos; }, timeout_ms);
}

// 1 at the menu: sulogin's prompt written after `from`.
bool asks_after_one(Terminal& terminal, std::size_t from) {
    terminal.send("1");
    return wait_after(terminal, from, CONTINUE, 10000);
}

// The record of entry 1 on `console`, `how` it went.
std::vector<std::string> shell_record(const std::string& console, const std::string& how) {
    return {"console " + console + ": entry 1 \"OS/2 Shell\" " + how};
}

// What the log holds once sulogin, started for entry 1 on `console`, ended: the record of
// its start, and `how` it went.
std::vector<std::string> sulogin_records(const std::string& console, const std::string& how) {
    return {"console " + console + ": entry 1 \"OS/2 Shell\" (through sulogin) started",
            shell_record(console, how).front()};
}

// 0 ends the menu, whose log then holds entry 1's records.
void end_with_record(Terminal& terminal, Rescue& rescue, const std::string& how) {
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(rescue.log.texts(2, 5000), sulogin_records(terminal.path(), how));
}

// The command line of the sulogin that asks on `terminal`, its words joined by blanks; empty
// when none runs.
std::string sulogin_command_line(const std::string& terminal) {
    DIR* proc = opendir("/proc");
    std::string found;
    while (struct dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        std::string words;
        try {
            words = read_file(std::string("/proc/") + entry->d_name + "/cmdline");
        } catch (const std::exception&) {
            continue; // a process that ended while it was read
        }
        if (words.rfind(std::string("sulogin") + '\0', 0) != 0) {
            continue;
        }
        for (char& c : words) {
            c = c == '\0' ? ' ' : c;
        }
        if (words.size() > terminal.size() &&
            words.compare(words.size() - terminal.size() - 1, terminal.size(), terminal) == 0) {
            found = words.substr(0, words.size() - 1);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

TEST(RescueShell, TheRightPasswordGivesRootsShellOnThisTerminalAndExitBringsTheMenuBack) {
    Rescue rescue(root_entry(SECRET_HASH));
    Terminal terminal(rescue.options());
    START_OR_SKIP(terminal);
    std::size_t before = terminal.transcript().size();
    ASSERT_TRUE(asks_after_one(terminal, before)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains(PROMPT)) << terminal.screen();
    // Asked on this terminal alone, each answer awaited 60 seconds at most.
    EXPECT_EQ(sulogin_command_line(terminal.path()), "sulogin -t 60 " + terminal.path());
    terminal.send("secret\r");
    std::size_t asked = terminal.transcript().size();
    ASSERT_TRUE(wait_after(terminal, asked, "rescue# ", 10000)) << terminal.screen();
    terminal.send("echo shell-$((6 * 7)) uid=$(id -u) tty=$(tty) SHELL=$SHELL "
                  "left=${MORVANE_RESCUE_SHELL-none}; [ -e /proc/$$/fd/3 ] || echo no-fd-3\r");
    ASSERT_TRUE(wait_after(terminal, asked,
                           "shell-42 uid=0 tty=" + terminal.path() + " SHELL=/bin/sh left=none",
                           10000))
        << terminal.screen();
    EXPECT_TRUE(wait_after(terminal, asked, "no-fd-3", 5000)) << terminal.screen();
    std::size_t in_shell = terminal.transcript().size();
    terminal.send("exit\r");
    ASSERT_TRUE(wait_after(terminal, in_shell, countdown_text(30), 10000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains(TAB + "1) OS/2 Shell"));
    EXPECT_EQ(terminal.count_in_transcript("secret"), 0); // never echoed
    end_with_record(terminal, rescue, "(password given) exited with status 0");
}

// sulogin says "Login incorrect" and asks again, as the rescue shell does; Ctrl+D at any
// prompt gives the terminal back to the menu, which starts its countdown again.
TEST(RescueShell, AWrongPasswordIsAskedAgainAndControlDReturnsToTheMenu) {
    Rescue rescue(root_entry(SECRET_HASH));
    Terminal terminal(rescue.options());
    START_OR_SKIP(terminal);
    std::size_t before = terminal.transcript().size();
    ASSERT_TRUE(asks_after_one(terminal, before)) << terminal.screen();
    terminal.send("not the password\r");
    ASSERT_TRUE(wait_after(terminal, before, "Login incorrect", 10000)) << terminal.screen();
    std::size_t refused = terminal.transcript().find("Login incorrect", before);
    ASSERT_TRUE(wait_after(terminal, refused, CONTINUE, 10000)) << terminal.screen();
    EXPECT_FALSE(terminal.screen_contains("rescue# "));
    std::size_t asked_again = terminal.transcript().size();
    terminal.send("\x04");
    ASSERT_TRUE(wait_after(terminal, asked_again, countdown_text(30), 10000)) << terminal.screen();
    end_with_record(terminal, rescue, "(no shell given) exited with status 0");
}

// A prompt nobody answers ends after the 60 seconds sulogin is given (-t), and the menu
// comes back: someone who pressed 1 and walked away does not hold the boot.
TEST(RescueShell, APromptLeftUnansweredGivesTheMenuBackAfterSixtySeconds) {
    Rescue rescue(root_entry(SECRET_HASH));
    Terminal terminal(rescue.options());
    START_OR_SKIP(terminal);
    std::size_t before = terminal.transcript().size();
    ASSERT_TRUE(asks_after_one(terminal, before)) << terminal.screen();
    auto asked = std::chrono::steady_clock::now();
    std::size_t prompt = terminal.transcript().size();
    ASSERT_TRUE(wait_after(terminal, prompt, countdown_text(30), 100000)) << terminal.screen();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_GE(waited, 59.0);
    EXPECT_LT(waited, 90.0);
    EXPECT_NE(terminal.transcript().find("Timed out", prompt), std::string::npos);
    end_with_record(terminal, rescue, "(no shell given) exited with status 0");
}

// A line that sends back what it is sent, without the ESCs.
std::string without_escape(std::string_view sent) {
    std::string back;
    for (char c : sent) {
        if (c != '\x1b') {
            back += c;
        }
    }
    return back;
}

// On a line that echoes, sulogin would be started by the digits of the menu's own header
// coming back, and then take its own prompt sent back for answer after answer, for ever.
// Recognised, the echo starts nothing, and the boot goes on.
TEST(RescueShell, ALineThatEchoesStartsNoSulogin) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "sulogin and the menu's check of root's password need root";
    }
    Rescue rescue(root_entry(SECRET_HASH));
    write_file(rescue.install.dir.file("Morvane.INI"), "Timeout=3\n");
    Terminal terminal(rescue.options());
    terminal.set_echoing(true);
    terminal.set_echo_mangling(without_escape);
    terminal.set_answering(Answering::OFF);
    auto status = terminal.wait_exit(15000);
    ASSERT_TRUE(status) << terminal.screen();
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == SETUP_FAILED) {
        GTEST_SKIP() << "no mount namespace for the test's shadow file";
    }
    EXPECT_TRUE(exited_with_zero(status)) << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript(CONTINUE), 0) << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript("Login incorrect"), 0);
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"))
        << terminal.screen();
    EXPECT_TRUE(rescue.log.texts(0, 500).empty());
}

// A line that starts to echo while sulogin asks (a modem put in echo mode) feeds sulogin its
// own prompt, whose every line is a wrong password and a new prompt with its time begun
// again: sulogin is ended once it is fed more than anyone types, the menu says why and takes
// no key from the line any more, and its countdown runs to its end.
TEST(RescueShell, SuloginFedItsOwnPromptIsEndedAndTheBootGoesOn) {
    Rescue rescue(root_entry(SECRET_HASH));
    write_file(rescue.install.dir.file("Morvane.INI"), "Menu2=Say hi!touch ran-2\nTimeout=8\n");
    Terminal terminal(rescue.options());
    if (geteuid() != 0) {
        GTEST_SKIP() << "sulogin and the menu's check of root's password need root";
    }
    if (!started(terminal, 8)) {
        GTEST_SKIP() << "no mount namespace for the test's shadow file";
    }
    std::size_t before = terminal.transcript().size();
    ASSERT_TRUE(asks_after_one(terminal, before)) << terminal.screen();
    // A little late, as a line is: what comes back right away may meet sulogin's flush of
    // its input before each prompt and die out there.
    terminal.set_echoing(true, 50);
    auto echoing = std::chrono::steady_clock::now();
    terminal.send("not the password\r");
    ASSERT_TRUE(wait_after(terminal, before, "Login incorrect", 10000)) << terminal.screen();
    std::size_t fed = terminal.transcript().find("Login incorrect", before);
    ASSERT_TRUE(wait_after(terminal, fed, countdown_text(8), 15000))
        << terminal.count_in_transcript("Login incorrect") << " rounds\n"
        << terminal.screen();
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - echoing).count();
    EXPECT_LT(waited, 10.0);
    EXPECT_TRUE(terminal.screen_contains(
        "sulogin was answered faster than anyone types: this line sends back its output."))
        << terminal.screen();
    EXPECT_TRUE(
        terminal.screen_contains("No key from it counts now, and the countdown runs to its end."));
    EXPECT_EQ(sulogin_command_line(terminal.path()), "");
    // Nothing the line sends back is a key: the menu is drawn once more, and the countdown
    // runs out.
    auto status = terminal.wait_exit(20000);
    EXPECT_TRUE(exited_with_zero(status)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"))
        << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript("\x1b[H\x1b[2J"), 2);
    EXPECT_FALSE(std::filesystem::exists(rescue.install.dir.file("ran-2")));
    EXPECT_EQ(rescue.log.texts(2, 5000),
              sulogin_records(terminal.path(), "(ended: answered faster than anyone types) ended "
                                               "by signal 15 (Terminated)"));
}

// Where sulogin cannot or must not ask, the menu says so itself, below its prompt, with a
// beep: nothing is decided, sulogin is never started (it would wait for Enter on a locked
// account) and the countdown goes on.
struct Refusal {
    const char* name;
    std::string root;     // root's shadow entry, or none
    bool sulogin_missing; // a file that cannot be run over sulogin
    std::string reason;   // the two lines on the screen
    std::string remedy;
    std::string record;            // the note of the record
    bool initramfs = false;        // run as in an initramfs (its mark, /etc/initrd-release, exists)
    bool terminal_unnamed = false; // the menu's terminal has no name it can find
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << refusal.name;
}

class RescueRefused : public testing::TestWithParam<Refusal> {};

TEST_P(RescueRefused, SaysWhyAndWhatOpensItAndTheCountdownGoesOn) {
    const Refusal& refusal = GetParam();
    Rescue rescue(refusal.root);
    TerminalOptions options =
        rescue.options(true, refusal.sulogin_missing, refusal.terminal_unnamed);
    // In an initramfs the record goes to the kernel's log, here a file of the test's.
    std::string kernel_log = rescue.install.dir.file("kmsg");
    if (refusal.initramfs) {
        write_file(rescue.install.dir.file("initrd-release"), "NAME=initramfs\n");
        write_file(kernel_log, "");
        options.environment["MORVANE_TEST_INITRD_RELEASE"] =
            rescue.install.dir.file("initrd-release");
        options.environment["MORVANE_TEST_KMSG"] = kernel_log;
    }
    Terminal terminal(options);
    START_OR_SKIP(terminal);
    int bells = terminal.bells();
    terminal.send("1");
    ASSERT_TRUE(terminal.wait_for_text(refusal.reason, 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.wait_until([&] { return terminal.bells() == bells + 1; }, 2000));
    // Below the prompt, the one line after the other.
    int row = terminal.cursor().row;
    EXPECT_EQ(terminal.row(row), refusal.reason) << terminal.screen();
    EXPECT_EQ(terminal.row(row + 1), refusal.remedy) << terminal.screen();
    EXPECT_EQ(terminal.row(row - 1).substr(0, TAB.size() + 18), TAB + "Enter your choice:");
    EXPECT_LE(refusal.reason.size(), 79u);
    EXPECT_LE(refusal.remedy.size(), 79u);
    // The countdown goes on from where it was: nothing ran.
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(27), 6000)) << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript(PROMPT), 0);
    EXPECT_EQ(terminal.count_in_transcript("Press Enter"), 0);
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    // The last line stands alone where the two lines stood.
    EXPECT_EQ(terminal.row(row), "") << terminal.screen();
    EXPECT_EQ(terminal.row(row + 1), "Exit OS/2 Morvane") << terminal.screen();
    std::vector<std::string> record =
        shell_record(terminal.path(), "(" + refusal.record + ") could not be started");
    if (refusal.terminal_unnamed) {
        // No console to name in the record either.
        record = {"entry 1 \"OS/2 Shell\" (" + refusal.record + ") could not be started"};
    }
    if (refusal.initramfs) {
        EXPECT_EQ(read_file(kernel_log),
                  "<85>morvane[" + std::to_string(terminal.pid()) + "]: " + record.front());
        EXPECT_TRUE(rescue.log.texts().empty());
    } else {
        EXPECT_EQ(rescue.log.texts(1, 5000), record);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RescueRefused,
    testing::Values(Refusal{"locked_with_an_exclamation_mark", root_entry("!" + SECRET_HASH), false,
                            "The shell needs the root password, and the root account is locked.",
                            "Give root a password (passwd), or open the shell without: morvane(8), "
                            "SECURITY.",
                            "refused: the root account is locked"},
                    Refusal{"locked_with_a_star", root_entry("*"), false,
                            "The shell needs the root password, and the root account is locked.",
                            "Give root a password (passwd), or open the shell without: morvane(8), "
                            "SECURITY.",
                            "refused: the root account is locked"},
                    // As in an initramfs: nothing to compare a password with.
                    Refusal{"no_shadow_entry_for_root", "", false,
                            "The shell needs the root password, and there is none here to check it "
                            "against.",
                            "To open the shell without a password, see SECURITY in morvane(8).",
                            "refused: no root password to check"},
                    // dracut's image: root::0:0 in its passwd says nothing of the machine's
                    // root, so an empty password there is none to check against.
                    Refusal{"empty_password_in_an_initramfs", root_entry(""), false,
                            "The shell needs the root password, and there is none here to check it "
                            "against.",
                            "To open the shell without a password, see SECURITY in morvane(8).",
                            "refused: no root password to check", true},
                    Refusal{"no_sulogin", root_entry(SECRET_HASH), true,
                            "The shell needs the root password, and sulogin, which asks for it, is "
                            "missing.",
                            "sulogin comes with util-linux; see SECURITY in morvane(8).",
                            "refused: no sulogin"},
                    // A terminal that cannot be named (no node of it where the menu runs):
                    // sulogin, given no terminal, would ask on every console at once.
                    Refusal{"terminal_without_a_name", root_entry(SECRET_HASH), false,
                            "The shell needs the root password, and there is no terminal to ask "
                            "it on.",
                            "", "refused: no terminal", false, true}),
    [](const testing::TestParamInfo<Refusal>& case_info) {
        return std::string(case_info.param.name);
    });

// The refusal's two lines are cleared before the next entry runs: its running line and its
// output stand below the prompt alone, with nothing of the refusal left behind them.
TEST(RescueShell, TheRefusalIsClearedBeforeTheNextCommand) {
    Rescue rescue(root_entry("!"));
    write_file(rescue.install.dir.file("Morvane.INI"),
               "Menu2=Say hello!echo hello; sleep 30\nTimeout=30\nPause=OFF\n");
    Terminal terminal(rescue.options());
    START_OR_SKIP(terminal);
    terminal.send("1");
    ASSERT_TRUE(terminal.wait_for_text("the root account is locked", 5000)) << terminal.screen();
    int row = terminal.cursor().row;
    terminal.send("2");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.row(row + 1) == "hello"; }, 5000))
        << terminal.screen();
    EXPECT_EQ(terminal.row(row), "Running entry 2, Say hello (Ctrl+C ends it)");
    EXPECT_EQ(terminal.row(row + 2), "") << terminal.screen();
    EXPECT_FALSE(terminal.screen_contains("locked")) << terminal.screen();
    terminal.send("\x03");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// Opened by the administrator (SYSTEMD_SULOGIN_FORCE=1, as for systemd's rescue shell), or
// with no root password at all: sulogin asks for Enter alone, and the record says that no
// password was asked.
TEST(RescueShell, OpenedWithoutAPasswordSuloginAsksForEnterAlone) {
    struct Case {
        const char* name;
        std::string root;
        bool forced;
        std::string command_line;
    };
    const Case cases[] = {
        {"locked, opened", root_entry("!"), true, "sulogin -t 60 --force "},
        {"no password", root_entry(""), false, "sulogin -t 60 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rescue rescue(c.root);
        TerminalOptions options = rescue.options();
        if (c.forced) {
            options.environment["SYSTEMD_SULOGIN_FORCE"] = "1";
        }
        Terminal terminal(options);
        START_OR_SKIP(terminal);
        std::size_t before = terminal.transcript().size();
        terminal.send("1");
        ASSERT_TRUE(wait_after(terminal, before, "Press Enter for maintenance", 10000))
            << terminal.screen();
        EXPECT_EQ(sulogin_command_line(terminal.path()), c.command_line + terminal.path());
        terminal.send("\r");
        ASSERT_TRUE(wait_after(terminal, before, "rescue# ", 10000)) << terminal.screen();
        std::size_t in_shell = terminal.transcript().size();
        terminal.send("exit 4\r");
        ASSERT_TRUE(wait_after(terminal, in_shell, countdown_text(30), 10000)) << terminal.screen();
        end_with_record(terminal, rescue, "(no password asked) exited with status 4");
    }
}

// Run by hand without the option, nothing changes: entry 1 is the shell at once.
TEST(RescueShell, WithoutTheOptionEntryOneIsTheOpenShellAsBefore) {
    Rescue rescue(root_entry(SECRET_HASH));
    Terminal terminal(rescue.options(false));
    START_OR_SKIP(terminal);
    std::size_t before = terminal.transcript().size();
    terminal.send("1");
    ASSERT_TRUE(wait_after(terminal, before, "rescue# ", 10000)) << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript(PROMPT), 0);
    terminal.send("exit\r");
    ASSERT_TRUE(wait_after(terminal, before, countdown_text(30), 10000)) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// On several consoles sulogin asks on the console where 1 was typed, and only there; the
// others end as for any entry chosen elsewhere.
TEST(RescueShell, OnSeveralConsolesItAsksOnTheConsoleWhereOneWasTyped) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "sulogin and the menu's check of root's password need root";
    }
    Rescue rescue(root_entry(SECRET_HASH));
    ConsolePty first;
    ConsolePty second;
    setenv(log_environment(rescue.log).first.c_str(), log_environment(rescue.log).second.c_str(),
           1);
    setenv("SUSHELL", "/bin/sh", 1);
    setenv("PS1", "rescue# ", 1);
    unsetenv("SYSTEMD_SULOGIN_FORCE");
    DetachedProgram program("/usr/bin/unshare",
                            {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                             "mount --bind " + shell_quoted(rescue.shadow) +
                                 " /etc/shadow && mount --bind " + shell_quoted(rescue.nsswitch) +
                                 " /etc/nsswitch.conf && exec " +
                                 shell_quoted(rescue.install.program) +
                                 " --rescue-shell --console=" + first.path() + "," + second.path()},
                            rescue.install.dir.path());
    unsetenv(log_environment(rescue.log).first.c_str());
    unsetenv("SUSHELL");
    unsetenv("PS1");
    if (!second.wait_for_text(countdown_text(30), 6000)) {
        GTEST_SKIP() << "no mount namespace for the test's shadow file: " << program.errors();
    }
    second.send("1");
    ASSERT_TRUE(second.wait_for_text(CONTINUE, 10000)) << second.screen();
    EXPECT_TRUE(first.wait_for_text(
        "The choice was made on " + second.path() + ": entry 1 runs there.", 5000))
        << first.screen();
    EXPECT_FALSE(first.screen_contains(PROMPT));
    EXPECT_EQ(sulogin_command_line(second.path()), "sulogin -t 60 " + second.path());
    second.send("secret\r");
    ASSERT_TRUE(second.wait_for_text("rescue#", 10000)) << second.screen();
    second.send("echo uid=$(id -u) tty=$(tty)\r");
    ASSERT_TRUE(second.wait_for_text("uid=0 tty=" + second.path(), 5000)) << second.screen();
    second.send("exit\r");
    ASSERT_TRUE(second.wait_until(
        [&] { return second.count_in_transcript(countdown_text(30)) >= 2; }, 10000))
        << second.screen();
    second.send("0");
    EXPECT_TRUE(exited_with_zero(program.wait_exit(10000)));
    EXPECT_EQ(rescue.log.texts(2, 5000),
              sulogin_records(second.path(), "(password given) exited with status 0"));
}

} // namespace
