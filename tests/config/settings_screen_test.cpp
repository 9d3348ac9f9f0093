// The INI file beside the program, as it shows on the screen.
#include "support/clock.h"
#include "support/files.h"
#include "support/install.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/refused.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string TAB = "        ";

// The child could not be set up as the case needs (no namespaces, no capabilities to drop).
constexpr int SETUP_FAILED = 125;

std::string cannot_open_line(const std::string& path) {
    return "Could not open INI-File " + path + "! Working with defaults...";
}

// A menu that cannot open its INI file says so, with the path it tried and, when the file
// is not simply missing, why on the row below; waits for a key and then shows the shell
// alone with the built-in 15 seconds.
void expect_cannot_open_then_defaults(Terminal& terminal, const std::string& ini_path,
                                      const std::string& reason) {
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    int prompt_row = reason.empty() ? 1 : 2;
    EXPECT_EQ(terminal.row(0), cannot_open_line(ini_path));
    if (!reason.empty()) {
        EXPECT_EQ(terminal.row(1), "(" + reason + ")");
    }
    EXPECT_EQ(terminal.row(prompt_row), "Press any key to continue...");
    EXPECT_EQ(terminal.bells(), 1);
    // It waits: the message stays readable.
    terminal.pump(700);
    EXPECT_TRUE(terminal.running());
    EXPECT_EQ(terminal.row(0), cannot_open_line(ini_path));
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(15), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(5), TAB + "1) OS/2 Shell");
    EXPECT_EQ(terminal.row(6), "");
    EXPECT_EQ(terminal.row(7), TAB + "0) Exit Immediately and continue boot process");
    EXPECT_EQ(terminal.bells(), 1); // the key answered the message and was not dispatched
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// Waits for the message; false when the child ended before, having failed its setup.
bool message_or_failed_setup(Terminal& terminal) {
    terminal.wait_until(
        [&] { return terminal.screen_contains("Press any key") || !terminal.running(); }, 5000);
    if (terminal.running()) {
        return true;
    }
    auto status = terminal.wait_exit(0);
    return !(status && WIFEXITED(*status) && WEXITSTATUS(*status) == SETUP_FAILED);
}

// Wide enough for the message with a temporary directory's path on one row.
TerminalOptions wide(const MenuInstall& install) {
    TerminalOptions options = install.options();
    options.columns = 160;
    return options;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif

// Built with the sanitizers, the program's runtime wants descriptors of its own, which some
// starts take away: it then looks for no leaks, which it could not, and writes its warnings
// into a file, not over the screen.
void calm_sanitizers(TerminalOptions& options, const MenuInstall& install) {
    if (SANITIZED_BUILD) {
        options.environment["ASAN_OPTIONS"] =
            "detect_leaks=0:log_path=" + install.dir.file("sanitizer");
    }
}

// Root reads a file of mode 000: without the capabilities that override file modes (gone
// from the bounding set, so that the exec does not give them back) it is refused as anyone.
void without_file_mode_override() {
    if (geteuid() == 0 && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
        _exit(SETUP_FAILED);
    }
}

// Every descriptor taken but one, for the loader, which the program then keeps before it
// opens its INI (its terminal lock, or its own descriptor of the output).
void descriptors_used_up() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(SETUP_FAILED);
    }
    limit.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(SETUP_FAILED);
    }
    int last = -1;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
        last = fd;
    }
    if (errno != EMFILE || last < 0) {
        _exit(SETUP_FAILED);
    }
    close(last);
}

struct Unopened {
    const char* name;
    void (*make)(const std::string& ini_path); // what stands in the INI's place
    void (*in_child)();                        // how the program is started; may be nullptr
    std::string reason;                        // "" for the plain message
};

std::ostream& operator<<(std::ostream& out, const Unopened& u) {
    return out << u.name;
}

class UnopenedIni : public testing::TestWithParam<Unopened> {};

TEST_P(UnopenedIni, MessageWithItsFullPathAndWhyThenDefaults) {
    const Unopened& unopened = GetParam();
    MenuInstall install(std::nullopt);
    std::string ini_path = install.dir.file("Morvane.INI");
    unopened.make(ini_path);
    TerminalOptions options = wide(install);
    if (unopened.in_child != nullptr) {
        options.in_child = unopened.in_child;
        calm_sanitizers(options, install);
    }
    Terminal terminal(options);
    if (!message_or_failed_setup(terminal)) {
        GTEST_SKIP() << "the program could not be started as the case needs";
    }
    expect_cannot_open_then_defaults(terminal, ini_path, unopened.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnopenedIni,
    testing::Values(
        Unopened{"missing", [](const std::string&) {}, nullptr, ""},
        Unopened{"directory",
                 [](const std::string& path) { std::filesystem::create_directory(path); }, nullptr,
                 "Is a directory"},
        Unopened{"pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
                 nullptr, "Not a regular file"},
        // A device is no file, whoever may write it (run as root, /dev/zero is not refused
        // as writable by everyone).
        Unopened{"link_to_a_device",
                 [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
                 nullptr, "Not a regular file"},
        Unopened{
            "symbolic_link_loop",
            [](const std::string& path) { ASSERT_EQ(symlink("Morvane.INI", path.c_str()), 0); },
            nullptr, "Too many levels of symbolic links"},
        Unopened{"unreadable",
                 [](const std::string& path) {
                     write_file(path, "Menu2=Secret!true\n");
                     chmod(path.c_str(), 0);
                 },
                 without_file_mode_override, "Permission denied"},
        Unopened{"descriptors_used_up",
                 [](const std::string& path) { write_file(path, "Menu2=Not opened!true\n"); },
                 descriptors_used_up, "Too many open files"}),
    [](const testing::TestParamInfo<Unopened>& case_info) {
        return std::string(case_info.param.name);
    });

// Run as root, the menu reads its INI file only when root alone could have changed it:
// anyone who could change the file would choose what root runs at the next boot. Refused,
// it is a file that cannot be opened, and the reason names the file or directory at fault.
class RefusedIniScreen : public testing::TestWithParam<RefusedIni> {};

TEST_P(RefusedIniScreen, MessageNamesWhatOthersCanChangeAndNoCommandOfItRuns) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a menu run as root checks who can change its INI file";
    }
    MenuInstall install(std::nullopt);
    std::string ini_path = install.dir.file("Morvane.INI");
    std::string reason = GetParam().make(install.dir, ini_path);
    Terminal terminal(wide(install));
    ASSERT_NO_FATAL_FAILURE(
        expect_cannot_open_then_defaults(terminal, ini_path, "Refused: " + reason));
    EXPECT_EQ(terminal.count_in_transcript("Never run"), 0);
}

INSTANTIATE_TEST_SUITE_P(Trust, RefusedIniScreen, testing::ValuesIn(refused_inis()),
                         [](const testing::TestParamInfo<RefusedIni>& case_info) {
                             return std::string(case_info.param.name);
                         });

// Run by anyone else, the menu runs nothing with more rights than its user has: a file others
// can write is read as before.
TEST(TrustOnlyAsRoot, AnotherUsersMenuReadsAWorldWritableFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the test becomes another user";
    }
    MenuInstall install("Menu2=Read as before!true\nTimeout=30\n");
    chmod(install.dir.path().c_str(), 0755);
    chmod(install.dir.file("Morvane.INI").c_str(), 0666);
    TerminalOptions options = install.options();
    options.in_child = [] {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(SETUP_FAILED);
        }
    };
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(6), TAB + "2) Read as before");
    EXPECT_FALSE(terminal.screen_contains("Refused"));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// No key on a machine nobody watches: the message waits as long as the built-in countdown,
// then the menu comes and counts its own 15 seconds down to its end.
TEST(MissingIni, WithoutAKeyTheMenuComesAfterFifteenSecondsAndEndsByItsCountdown) {
    MenuInstall install(std::nullopt);
    Terminal terminal(wide(install));
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(15), 30000)) << terminal.screen();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_GE(waited, 14.0);
    EXPECT_LT(waited, 22.0);
    EXPECT_EQ(terminal.row(5), TAB + "1) OS/2 Shell");
    EXPECT_FALSE(terminal.screen_contains("Press any key")); // the screen was cleared for the menu
    auto status = terminal.wait_exit(30000);
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_TRUE(terminal.screen_contains("Timeout reached - Exit OS/2 Morvane"))
        << terminal.screen();
    EXPECT_GE(total, waited + 14.0);
    EXPECT_EQ(terminal.bells(), 1); // nothing was taken for a key
}

// Standard input a pipe whose writer goes away after a second: the keyboard has gone.
void keyboard_gone_after_a_second() {
    int ends[2];
    if (pipe(ends) != 0) {
        _exit(SETUP_FAILED);
    }
    pid_t writer = fork();
    if (writer < 0) {
        _exit(SETUP_FAILED);
    }
    if (writer == 0) {
        close(ends[0]);
        sleep(1);
        _exit(0);
    }
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
}

// Nobody can answer once the keyboard has gone: the wait ends then, not at its bound.
TEST(MissingIni, AKeyboardGoneDuringTheMessageEndsItsWaitAtOnce) {
    MenuInstall install(std::nullopt);
    TerminalOptions options = wide(install);
    options.in_child = keyboard_gone_after_a_second;
    Terminal terminal(options);
    ASSERT_TRUE(message_or_failed_setup(terminal)) << terminal.screen();
    auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(15), 10000)) << terminal.screen();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_GE(waited, 0.5);
    EXPECT_LT(waited, 6.0);
}

// The menu on three consoles, started as a boot service starts it; each shows the message.
struct ThreeConsoles {
    explicit ThreeConsoles(const MenuInstall& install)
        : program(install.program,
                  {"morvane", "--console=" + consoles[0].path() + "," + consoles[1].path() + "," +
                                  consoles[2].path()},
                  install.dir.path()) {
        for (ConsolePty& console : consoles) {
            EXPECT_TRUE(console.wait_for_text("Press any key to continue...", 6000))
                << console.screen();
            EXPECT_EQ(console.row(0), cannot_open_line(install.dir.file("Morvane.INI")));
        }
    }
    ConsolePty consoles[3] = {ConsolePty(25, 160), ConsolePty(25, 160), ConsolePty(25, 160)};
    DetachedProgram program;
};

// Each console loads the INI for itself and waits for a key of its own: the key that
// answers the message there is no choice and is not seen elsewhere, and a choice made on
// one console ends a message still waiting on another.
TEST(MissingIni, OnSeveralConsolesAKeyAnswersTheMessageThereOnly) {
    MenuInstall install(std::nullopt);
    ThreeConsoles three(install);
    ConsolePty& first = three.consoles[0];
    ConsolePty& second = three.consoles[1];
    ConsolePty& third = three.consoles[2];
    first.send("x");
    ASSERT_TRUE(first.wait_for_text("Seconds until automatic startup", 5000)) << first.screen();
    second.send("0");
    ASSERT_TRUE(second.wait_for_text("Seconds until automatic startup", 5000)) << second.screen();
    EXPECT_TRUE(third.wait_quiet(500, 3000));
    EXPECT_TRUE(third.screen_contains("Press any key to continue...")) << third.screen();
    EXPECT_TRUE(three.program.running()); // the 0 that answered was no choice
    for (ConsolePty& console : three.consoles) {
        EXPECT_EQ(console.bells(), 1) << console.path(); // no key went to a menu
    }
    long long chosen = clock_ms();
    first.send("0");
    EXPECT_TRUE(exited_with_zero(three.program.wait_exit(5000)));
    EXPECT_LT(three.program.exit_ms() - chosen, 3000);
    EXPECT_TRUE(first.wait_for_text("Exit OS/2 Morvane", 2000)) << first.screen();
    for (ConsolePty* console : {&second, &third}) {
        EXPECT_TRUE(console->wait_for_text("The choice was made on " + first.path() + ".", 2000))
            << console->screen();
    }
}

// Nobody at any console: the messages wait no longer than the countdown the consoles share,
// which has run out by then, and the program ends as after a timeout.
TEST(MissingIni, OnSeveralConsolesWithoutAKeyTheCountdownTheyShareEndsTheMenu) {
    MenuInstall install(std::nullopt);
    long long started = clock_ms();
    ThreeConsoles three(install);
    auto status = three.program.wait_exit(40000);
    ASSERT_TRUE(exited_with_zero(status)) << (status ? std::to_string(*status) : "running");
    double seconds = static_cast<double>(three.program.exit_ms() - started) / 1000.0;
    EXPECT_GE(seconds, 14.0);
    EXPECT_LT(seconds, 25.0);
    for (ConsolePty& console : three.consoles) {
        EXPECT_TRUE(console.wait_for_text("Timeout reached - Exit OS/2 Morvane", 2000))
            << console.screen();
        EXPECT_EQ(console.bells(), 1) << console.path();
    }
}

// A console that hangs up while its message waits drops out at once, as from its menu.
TEST(MissingIni, OnSeveralConsolesOnesHungUpDuringTheMessageDropOutAtOnce) {
    MenuInstall install(std::nullopt);
    ThreeConsoles three(install);
    long long hung_up = clock_ms();
    for (ConsolePty& console : three.consoles) {
        console.hang_up();
    }
    EXPECT_TRUE(exited_with_zero(three.program.wait_exit(10000)));
    EXPECT_LT(three.program.exit_ms() - hung_up, 3000);
}

TEST(MissingIni, ExtendedKeyAnswersWithItsLeadAndTheMenuGetsTheScanCode) {
    MenuInstall install(std::nullopt);
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000));
    terminal.send("\x1b[B");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(15), 5000)) << terminal.screen();
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 3000));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST(IniBesideProgram, FoundFromAnotherDirectoryByRelativePath) {
    TempDir root;
    std::filesystem::create_directories(root.file("bin"));
    std::filesystem::create_directories(root.file("elsewhere"));
    install_program(root.file("bin"));
    write_file(root.file("bin/Morvane.INI"), "Menu2=The right one!true\nTimeout=30\n");
    write_file(root.file("elsewhere/Morvane.INI"), "Menu2=A stray one!true\nTimeout=30\n");

    TerminalOptions options;
    options.program = "../bin/morvane";
    options.directory = root.file("elsewhere");
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(6), TAB + "2) The right one");
    EXPECT_FALSE(terminal.screen_contains("stray"));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST(IniBesideProgram, FoundWhenStartedThroughPath) {
    TempDir root;
    std::filesystem::create_directories(root.file("bin"));
    install_program(root.file("bin"));
    write_file(root.file("bin/Morvane.INI"), "Menu3=Through PATH!true\nTimeout=30\n");
    write_file(root.file("Morvane.INI"), "Menu3=A stray one!true\nTimeout=30\n");

    TerminalOptions options;
    options.program = "morvane";
    options.use_path_search = true;
    options.directory = root.path();
    options.environment["PATH"] = root.file("bin") + ":/usr/bin:/bin";
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    EXPECT_EQ(terminal.row(6), TAB + "3) Through PATH");
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST(IniBesideProgram, DirectoryTooLongForTheIniPathIsNamedWholeAndNotRead) {
    TempDir root;
    // Nest until the directory passes the 244 characters an INI path can hold.
    std::string directory = root.path();
    while (directory.size() <= 250) {
        directory += "/" + std::string(40, 'd');
    }
    std::filesystem::create_directories(directory);
    install_program(directory);
    write_file(directory + "/Morvane.INI", "Menu2=Must not be read!true\n");
    TerminalOptions options;
    options.program = directory + "/morvane";
    options.columns = 400; // the whole path on one row
    Terminal terminal(options);
    expect_cannot_open_then_defaults(terminal, directory + "/Morvane.INI",
                                     "Path longer than 255 characters");
    EXPECT_EQ(terminal.count_in_transcript("Must not be read"), 0);
}

// Started without /proc (early in the boot): a mount namespace of its own with an empty
// /proc, made in a user namespace when the test may not make one by itself.
void without_proc() {
    if (unshare(CLONE_NEWNS) != 0) {
        std::string uid_map = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
        std::string gid_map = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
        auto put = [](const char* path, const std::string& text) {
            int fd = open(path, O_WRONLY);
            bool done =
                fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) {
                close(fd);
            }
            return done;
        };
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", uid_map) || !put("/proc/self/gid_map", gid_map)) {
            _exit(SETUP_FAILED);
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || access("/proc/self", F_OK) == 0) {
        _exit(SETUP_FAILED);
    }
}

struct Start {
    const char* name;
    bool no_arguments; // execve with an empty argument vector
    bool proc;         // /proc mounted
    bool path_known;   // the message names the path beside the program, else the bare name
};

std::ostream& operator<<(std::ostream& out, const Start& s) {
    return out << s.name;
}

class ProgramStart : public testing::TestWithParam<Start> {};

// What the menu knows of its own place decides what the message names: /proc/self/exe
// without any argument, the command line without /proc, and with neither it says so.
TEST_P(ProgramStart, TheMessageNamesWhatTheMenuCouldKnow) {
    const Start& start = GetParam();
    MenuInstall install(std::nullopt);
    TerminalOptions options = wide(install);
    options.arguments = {"./morvane"};
    options.no_arguments = start.no_arguments;
    if (!start.proc) {
        if (SANITIZED_BUILD) {
            GTEST_SKIP() << "the sanitizers' runtime reads its options and more from /proc";
        }
        options.in_child = without_proc;
    }
    Terminal terminal(options);
    if (!message_or_failed_setup(terminal)) {
        GTEST_SKIP() << "no mount namespace with an empty /proc could be made";
    }
    if (start.path_known) {
        expect_cannot_open_then_defaults(terminal, install.dir.file("Morvane.INI"), "");
    } else {
        expect_cannot_open_then_defaults(terminal, "Morvane.INI",
                                         "The program's own directory could not be found");
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, ProgramStart,
                         testing::Values(Start{"no_arguments", true, true, true},
                                         Start{"no_proc", false, false, true},
                                         Start{"no_arguments_no_proc", true, false, false}),
                         [](const testing::TestParamInfo<Start>& case_info) {
                             return std::string(case_info.param.name);
                         });

struct BadIni {
    const char* name;
    std::string content;
    std::string shown; // an entry line that must show, or "" for the shell alone
};

std::ostream& operator<<(std::ostream& out, const BadIni& b) {
    return out << b.name;
}

std::string many_lines() {
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "Key" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
    }
    return text + "Menu9=After ten thousand lines!true\nTimeout=30\n";
}

std::string binary_junk() {
    std::string text;
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>(state >> 16);
    }
    return text + "\nMenu4=Behind the junk!true\nTimeout=30\n";
}

class BadIniFiles : public testing::TestWithParam<BadIni> {};

TEST_P(BadIniFiles, GiveAWorkingMenuFromWhatCanBeRead) {
    const BadIni& bad = GetParam();
    MenuInstall install(bad.content);
    Terminal terminal(install.options());
    ASSERT_TRUE(
        terminal.wait_until([&] { return terminal.screen_contains("Seconds until"); }, 10000))
        << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains(TAB + "1) OS/2 Shell"));
    if (!bad.shown.empty()) {
        EXPECT_TRUE(terminal.screen_contains(bad.shown)) << terminal.screen();
    }
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadIniFiles,
    testing::Values(
        BadIni{"empty", "", ""},
        BadIni{"nul_bytes",
               std::string("Menu2=Be\0fore!true\n\0\0\0\nMenu3=After!true\nTimeout=30\n", 51),
               TAB + "3) After"},
        BadIni{"binary_junk", binary_junk(), TAB + "4) Behind the junk"},
        BadIni{"megabyte_line",
               "Menu2=" + std::string(1 << 20, 'x') +
                   "\nMenu5=Below the long line!true\nTimeout=30\n",
               TAB + "5) Below the long line"},
        BadIni{"ten_thousand_lines", many_lines(), TAB + "9) After ten thousand lines"},
        BadIni{"only_line_feeds", std::string(5000, '\n'), ""},
        BadIni{"crlf_and_ctrl_z", "Menu6=Dos style!true\r\nTimeout=30\r\n\x1a",
               TAB + "6) Dos style"}));

// An INI of `size` bytes: `head` at the start, `tail` at the end and `fill` between. NUL
// bytes are left as a hole, so that a gigabyte of them costs no disk.
void write_large_ini(const std::string& path, const std::string& head, const std::string& tail,
                     long long size, char fill) {
    write_file(path, head);
    long long between = size - static_cast<long long>(head.size() + tail.size());
    if (fill == '\0') {
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size) - tail.size());
    } else {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const std::string chunk(1 << 20, fill);
        for (; between > 0; between -= static_cast<long long>(chunk.size())) {
            out.write(chunk.data(),
                      static_cast<std::streamsize>(std::min<long long>(between, 1 << 20)));
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::app) << tail;
    ASSERT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(size));
}

struct LargeIni {
    const char* name;
    long long size;
    char fill;
};

std::ostream& operator<<(std::ostream& out, const LargeIni& l) {
    return out << l.name;
}

class LargeIniFiles : public testing::TestWithParam<LargeIni> {};

// Every key's lookup must reach the end of such a file (Menu9 stands there). Read a byte at
// a time once per key, as the menu once did, that took 5 s of processor time per 100 MB of
// NUL bytes and 19 s per 100 MB of empty lines, two to four times that under the
// sanitizers; read once in blocks, a fraction of a second, so the bound leaves room for a
// loaded machine.
TEST_P(LargeIniFiles, FirstScreenComesWithinSeconds) {
    const LargeIni& large = GetParam();
    MenuInstall install(std::nullopt);
    write_large_ini(install.dir.file("Morvane.INI"), "Menu2=At the start!true\nTimeout=30\n",
                    "\nMenu9=At the end!true\n", large.size, large.fill);
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_until(
        [&] {
            return terminal.screen_contains(countdown_text(30)) &&
                   terminal.screen_contains(TAB + "9) At the end");
        },
        10000))
        << terminal.screen();
    EXPECT_EQ(terminal.row(6), TAB + "2) At the start");
    EXPECT_EQ(terminal.row(7), TAB + "9) At the end");
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LargeIniFiles,
    testing::Values(LargeIni{"half_a_gigabyte_of_nul_bytes", 512LL << 20, '\0'},
                    LargeIni{"hundred_megabytes_of_empty_lines", 100LL << 20, '\n'}));

} // namespace
