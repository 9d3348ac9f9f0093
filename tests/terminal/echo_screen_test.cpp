// What the menu reads back of its own output is no key: a line that echoes (a loopback, a
// modem or terminal server in echo mode) gives back the digits of its titles, and its
// cursor save and restore (ESC 7, ESC 8) look like Alt with a digit.
#include "support/clock.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

namespace {

// Titles full of digits, and every entry leaves a mark when it runs: a file named after it
// in the menu's directory. The shell entry is given a command that marks too.
const std::string MARKING_ENTRIES = "Menu2=OS/2 Warp 4!touch ran-2\n"
                                    "Menu3=Disk 1 of 3!touch ran-3\n"
                                    "Menu4=Kernel 6.1.0-9!touch ran-4\n"
                                    "Menu5=Port 8080!touch ran-5\n"
                                    "Menu6=Room 101!touch ran-6\n"
                                    "Menu7=7 of 9!touch ran-7\n"
                                    "Menu8=Route 66!touch ran-8\n"
                                    "Menu9=Channel 9!touch ran-9\n";
const char SHELL_MARK[] = "touch ran-1";
const std::string CLEAR = "\x1b[H\x1b[2J";
const std::string TIMEOUT_LINE = "Timeout reached - Exit OS/2 Morvane";

TerminalOptions marking_options(const MenuInstall& install) {
    TerminalOptions options = install.options();
    options.environment["COMSPEC"] = SHELL_MARK;
    return options;
}

// The entries that ran, by their marks: "2 7" for entries 2 and 7; empty when none did.
std::string entries_that_ran(const MenuInstall& install) {
    std::string ran;
    for (int slot = 1; slot <= 9; ++slot) {
        if (std::filesystem::exists(install.dir.file("ran-" + std::to_string(slot)))) {
            ran += (ran.empty() ? "" : " ") + std::to_string(slot);
        }
    }
    return ran;
}

constexpr int TIMEOUT_SECONDS = 3;
// Room on top of the timeout for the start-up wait for an answer and a loaded machine.
constexpr int END_MARGIN_MS = 8000;

// What a line may do to what it sends back, piece by piece.
std::string each_byte(std::string_view sent, std::string (*change)(unsigned char)) {
    std::string back;
    for (char c : sent) {
        back += change(static_cast<unsigned char>(c));
    }
    return back;
}

std::string without_escape(std::string_view sent) {
    return each_byte(
        sent, [](unsigned char c) { return c == 0x1b ? std::string() : std::string(1, char(c)); });
}

// ECHOCTL: a terminal in echo mode shows ESC as ^[.
std::string escape_as_caret(std::string_view sent) {
    return each_byte(sent, [](unsigned char c) {
        return c == 0x1b ? std::string("^[") : std::string(1, char(c));
    });
}

std::string escape_garbled(std::string_view sent) {
    return each_byte(sent,
                     [](unsigned char c) { return std::string(1, c == 0x1b ? '?' : char(c)); });
}

std::string nul_padded(std::string_view sent) {
    return each_byte(sent, [](unsigned char c) { return std::string(1, char(c)) + '\0'; });
}

std::string without_escape_nul_padded(std::string_view sent) {
    return nul_padded(without_escape(sent));
}

// Mark parity: bit 7 set on every byte.
std::string high_bit_set(std::string_view sent) {
    return each_byte(sent, [](unsigned char c) { return std::string(1, char(c | 0x80)); });
}

// A 7E1 line read as eight bits without parity: bit 7 set where the other seven hold an odd
// number of ones.
std::string even_parity(std::string_view sent) {
    return each_byte(sent, [](unsigned char c) {
        unsigned char low = c & 0x7f;
        return std::string(1, char(__builtin_popcount(low) % 2 == 1 ? low | 0x80 : low));
    });
}

std::string without_escape_high_bit_set(std::string_view sent) {
    return high_bit_set(without_escape(sent));
}

struct EchoingLine {
    const char* name;
    bool answers; // a terminal behind the line answers the position request
    int delay_ms; // how long what the program writes takes to come back
    std::string (*mangle)(std::string_view) = nullptr; // what the line does to it
};

std::ostream& operator<<(std::ostream& out, const EchoingLine& line) {
    return out << line.name;
}

class Echo : public testing::TestWithParam<EchoingLine> {};

TEST_P(Echo, NothingReadBackIsAKeyAndTheCountdownRunsToItsEnd) {
    MenuInstall install(MARKING_ENTRIES + "Timeout=" + std::to_string(TIMEOUT_SECONDS) + "\n");
    long long started = clock_ms();
    Terminal terminal(marking_options(install));
    terminal.set_echoing(true, GetParam().delay_ms);
    if (GetParam().mangle != nullptr) {
        terminal.set_echo_mangling(GetParam().mangle);
    }
    terminal.set_answering(GetParam().answers ? Answering::ON : Answering::OFF);
    auto status = terminal.wait_exit(TIMEOUT_SECONDS * 1000 + END_MARGIN_MS);
    long long ended = clock_ms();
    EXPECT_EQ(entries_that_ran(install), "");
    ASSERT_TRUE(exited_with_zero(status)) << terminal.screen();
    // The whole countdown, not cut short by a 0 read back, and its own last line.
    EXPECT_GE(ended - started, TIMEOUT_SECONDS * 1000);
    EXPECT_TRUE(terminal.screen_contains(TIMEOUT_LINE)) << terminal.screen();
    // Not the line of 0 or Escape. (The line may still send the last line back once the
    // program has given the terminal back with its echo on: so it is not counted.)
    EXPECT_EQ(terminal.count_in_transcript("\nExit OS/2 Morvane"), 0) << terminal.screen();
    // No key at all: nothing beeped, and the menu was drawn once.
    EXPECT_EQ(terminal.count_in_transcript("\a"), 0);
    EXPECT_EQ(terminal.count_in_transcript(CLEAR), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Echo,
    testing::Values(EchoingLine{"loopback", false, 0},
                    EchoingLine{"terminal_behind_the_echo", true, 0},
                    // Back only after the menu's wait for an answer.
                    EchoingLine{"slow_loopback", false, 1500},
                    // Lines that mangle what they send back: the
                    // request still comes back first, in one piece.
                    EchoingLine{"escape_dropped", false, 0, without_escape},
                    EchoingLine{"escape_dropped_terminal_behind", true, 0, without_escape},
                    EchoingLine{"escape_dropped_slowly", false, 1500, without_escape},
                    EchoingLine{"escape_as_caret", false, 0, escape_as_caret},
                    EchoingLine{"escape_garbled", false, 0, escape_garbled},
                    EchoingLine{"nul_after_each_byte", false, 0, nul_padded},
                    EchoingLine{"escape_dropped_nul_padded", false, 0, without_escape_nul_padded},
                    EchoingLine{"high_bit_set", false, 0, high_bit_set},
                    EchoingLine{"even_parity", false, 0, even_parity},
                    EchoingLine{"escape_dropped_high_bit_set", false, 0,
                                without_escape_high_bit_set}),
    [](const testing::TestParamInfo<EchoingLine>& line) { return std::string(line.param.name); });

// Alt with a digit is an extended key, as on a PC keyboard (0, then 120 to 129): two beeps,
// never an entry.
struct AltKey {
    const char* name;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const AltKey& key) {
    return out << key.name;
}

class AltDigit : public testing::TestWithParam<AltKey> {};

TEST_P(AltDigit, BeepsTwiceAndRunsNothing) {
    MenuInstall install(MARKING_ENTRIES + "Timeout=30\n");
    Terminal terminal(marking_options(install));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send(GetParam().bytes);
    terminal.wait_until(
        [&] {
            return terminal.bells() >= 2 || !entries_that_ran(install).empty() ||
                   !terminal.running();
        },
        3000);
    terminal.pump(400);
    EXPECT_EQ(entries_that_ran(install), "");
    EXPECT_EQ(terminal.count_in_transcript("\a"), 2);
    ASSERT_TRUE(terminal.running()) << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript(CLEAR), 1);
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
    EXPECT_EQ(entries_that_ran(install), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, AltDigit,
                         testing::Values(AltKey{"alt_2", "\x1b"
                                                         "2"},
                                         AltKey{"alt_7", "\x1b"
                                                         "7"},
                                         // The menu's own cursor restore, read back.
                                         AltKey{"alt_8", "\x1b"
                                                         "8"},
                                         // Once the end of the menu, now only a key.
                                         AltKey{"alt_0", "\x1b"
                                                         "0"}));

TEST(AltEscape, EndsTheMenu) {
    MenuInstall install(MARKING_ENTRIES + "Timeout=30\n");
    Terminal terminal(marking_options(install));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("\x1b\x1b");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
    EXPECT_EQ(terminal.count_in_transcript("\a"), 0);
    EXPECT_EQ(entries_that_ran(install), "");
}

// What is left of the request on a line that drops ESC, typed by a person: keys as ever.
// Only the request's echo, the first bytes after it in one burst, is taken for the line's.
TEST(EchoTail, TypedByAPersonIsKeys) {
    MenuInstall install(MARKING_ENTRIES + "Timeout=30\n");
    Terminal terminal(marking_options(install));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("[");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.bells() == 1; }, 3000))
        << terminal.screen();
    terminal.send("6");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.count_in_transcript(CLEAR) == 2; }, 5000))
        << terminal.screen();
    EXPECT_EQ(entries_that_ran(install), "6");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("n");
    EXPECT_TRUE(terminal.wait_until([&] { return terminal.bells() == 2; }, 3000))
        << terminal.screen();
    // Once other keys came, not even in one burst.
    std::filesystem::remove(install.dir.file("ran-6"));
    terminal.send("[6n");
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.count_in_transcript(CLEAR) == 3; }, 5000))
        << terminal.screen();
    EXPECT_TRUE(terminal.wait_until([&] { return terminal.bells() == 4; }, 3000))
        << terminal.screen();
    EXPECT_EQ(entries_that_ran(install), "6");
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
}

// While the first bytes after the request may still be its echo they are held, but never
// read past a digit: what is typed behind the key that starts a command is the command's.
TEST(EchoTail, WhatIsTypedBehindADigitStaysForTheCommand) {
    MenuInstall install("Menu2=Ask!read answer; echo \"entry two got [$answer]\"\n"
                        "Timeout=30\nPause=ON\n");
    Terminal terminal(install.options());
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("^2yes\r"); // one burst, the first after the request
    ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("entry two got [yes]")) << terminal.screen();
    EXPECT_EQ(terminal.bells(), 1);
    terminal.send(" ");
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    EXPECT_EQ(terminal.bells(), 1);
}

// With several consoles, one that echoes takes no key either: it decides nothing for the
// others, a person at another console is served as ever, and the one countdown ends.
TEST(EchoingConsole, DecidesNothingAndTheCountdownEndsOnEvery) {
    MenuInstall install(MARKING_ENTRIES + "Timeout=" + std::to_string(TIMEOUT_SECONDS) + "\n");
    ConsolePty echoing;
    ConsolePty person;
    echoing.set_echoing(true);
    echoing.set_answering(Answering::OFF);
    long long started = clock_ms();
    DetachedProgram program("/usr/bin/env",
                            {"env", std::string("COMSPEC=") + SHELL_MARK, install.program,
                             "--console=" + echoing.path() + "," + person.path()},
                            install.dir.path());
    ASSERT_TRUE(person.wait_for_text(countdown_text(TIMEOUT_SECONDS), 5000)) << person.screen();
    person.send("x");
    ASSERT_TRUE(person.wait_until([&] { return person.bells() == 1; }, 3000)) << person.screen();
    auto status = program.wait_exit(TIMEOUT_SECONDS * 1000 + END_MARGIN_MS);
    long long ended = clock_ms();
    EXPECT_EQ(entries_that_ran(install), "");
    ASSERT_TRUE(exited_with_zero(status)) << echoing.screen() << person.screen();
    EXPECT_GE(ended - started, TIMEOUT_SECONDS * 1000);
    for (ConsolePty* console : {&echoing, &person}) {
        SCOPED_TRACE(console->path());
        EXPECT_TRUE(console->wait_for_text(TIMEOUT_LINE, 2000)) << console->screen();
        EXPECT_FALSE(console->screen_contains("The choice was made")) << console->screen();
        EXPECT_EQ(console->count_in_transcript(CLEAR), 1);
    }
    EXPECT_EQ(echoing.count_in_transcript("\a"), 0);
    EXPECT_EQ(person.count_in_transcript("\a"), 1);
}

} // namespace
