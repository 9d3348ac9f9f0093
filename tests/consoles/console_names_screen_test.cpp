// The terminals --console is given, as the people at them and the one reading the program's
// errors see them: a name is served whole or refused with a reason, every terminal left out
// is said, only terminals are consoles, every --console counts, and names are written
// escaped. The program started as a boot service starts it, without a terminal of its own.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string ENTRIES = "Menu2=Where!echo \"ran on $(tty)\"\nTimeout=30\n";
const std::string UNUSABLE = " is no terminal device we can use: ";

std::unique_ptr<DetachedProgram> start(const MenuInstall& install,
                                       const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"morvane"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return std::make_unique<DetachedProgram>(install.program, arguments, install.dir.path());
}

std::string status_text(const std::optional<int>& status) {
    return status ? std::to_string(*status) : "still running";
}

// Ends the menus with 0 on `console`; the program exits with 0.
void end_with_zero(ConsolePty& console, DetachedProgram& program) {
    console.send("0");
    auto status = program.wait_exit(3000);
    EXPECT_TRUE(exited_with_zero(status)) << status_text(status);
}

// "pts/N" under /dev by a name of exactly `length` characters after "/dev/": the same
// directory again and again ("pts/./././N").
std::string long_name(const ConsolePty& console, std::size_t length) {
    std::string number = console.short_name().substr(4);
    std::string bare = "pts/";
    while (bare.size() + number.size() + 2 <= length) {
        bare += "./";
    }
    if (bare.size() + number.size() < length) {
        bare += "/"; // pts/.//N is the same
    }
    return "/dev/" + bare + number;
}

// Names of 64 characters and more under /dev (as /dev/serial/by-id/ gives) are served as
// they are; one whose first 63 characters name another terminal is not taken for it; one
// longer than any path is refused and said.
TEST(ConsoleNames, ALongNameUnderDevIsServedWholeAndNoneIsCut) {
    MenuInstall install(ENTRIES);
    ConsolePty served;
    ConsolePty other;
    std::string whole = long_name(served, 85);
    ASSERT_EQ(whole.size(), 90u);
    // Cut after 63 characters it would be the other terminal.
    std::string bogus = long_name(other, 63) + "999999";
    std::string too_long = "/dev/" + std::string(5000, 'x');
    auto program = start(install, {"--console=" + whole + "," + bogus + "," + too_long});
    ASSERT_TRUE(served.wait_for_text(countdown_text(29), 6000))
        << served.screen() << program->errors();
    served.send("2");
    // Run there, and the menu back: the screen is drawn again after the command.
    ASSERT_TRUE(served.wait_until(
        [&] { return served.count_in_transcript("ran on " + served.path() + "\r\n") == 1; }, 3000))
        << served.transcript();
    ASSERT_TRUE(served.wait_until(
        [&] { return served.count_in_transcript(countdown_text(30)) == 2; }, 3000))
        << served.screen();
    EXPECT_EQ(other.transcript(), "") << "the cut name was served";
    end_with_zero(served, *program);
    std::string errors = program->errors();
    EXPECT_EQ(errors.find(whole), std::string::npos) << errors;
    EXPECT_NE(errors.find("morvane: " + bogus + UNUSABLE + "No such file or directory\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("morvane: /dev/" + std::string(55, 'x') + "..." + UNUSABLE +
                          "File name too long\n"),
              std::string::npos)
        << errors;
}

// Character devices that are no terminal, /dev/tty, which is the opener's own, and the new
// pseudo-terminal /dev/ptmx makes are no consoles: each is said, the terminal beside them
// is served.
TEST(ConsoleNames, OnlyTerminalsAreConsolesAndEachOtherIsSaid) {
    MenuInstall install(ENTRIES);
    ConsolePty console;
    auto program = start(
        install, {"--console=/dev/zero,/dev/full,/dev/ptmx,/dev/null,/dev/tty," + console.path()});
    ASSERT_TRUE(console.wait_for_text(countdown_text(29), 6000))
        << console.screen() << program->errors();
    end_with_zero(console, *program);
    std::string errors = program->errors();
    const std::string not_a_terminal = "Inappropriate ioctl for device\n";
    for (const std::string& line :
         {"morvane: /dev/zero" + UNUSABLE + not_a_terminal,
          "morvane: /dev/full" + UNUSABLE + not_a_terminal,
          "morvane: /dev/null" + UNUSABLE + not_a_terminal,
          "morvane: /dev/ptmx" + UNUSABLE +
              "it is the master of a new pseudo-terminal, which nobody is at\n",
          "morvane: /dev/tty" + UNUSABLE +
              "it stands for the terminal of whoever opens it; name that terminal\n"}) {
        EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
    }
    EXPECT_EQ(errors.find(console.path()), std::string::npos) << errors;
}

// Sixteen are served; each one past them is said.
TEST(ConsoleNames, ConsolesPastTheSixteenthAreSaid) {
    MenuInstall install(ENTRIES);
    std::vector<std::unique_ptr<ConsolePty>> consoles;
    std::string list;
    for (int i = 0; i < 18; ++i) {
        consoles.push_back(std::make_unique<ConsolePty>());
        list += (list.empty() ? "" : ",") + consoles.back()->path();
    }
    auto program = start(install, {"--console=" + list});
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(consoles[i]->wait_for_text(countdown_text(29), 8000))
            << consoles[i]->path() << "\n"
            << consoles[i]->screen();
    }
    end_with_zero(*consoles[0], *program);
    std::string errors = program->errors();
    for (int i = 0; i < 18; ++i) {
        std::string line =
            "morvane: " + consoles[i]->path() + " is left out: at most 16 consoles are served\n";
        EXPECT_EQ(errors.find(line) != std::string::npos, i >= 16) << line << "\n" << errors;
        EXPECT_EQ(consoles[i]->transcript().empty(), i >= 16) << consoles[i]->path();
    }
}

struct TwoConsoles {
    const char* name;
    // The options, $A and $B standing for the two terminals.
    std::vector<std::string> options;
};

std::ostream& operator<<(std::ostream& out, const TwoConsoles& c) {
    return out << c.name;
}

class BothServed : public testing::TestWithParam<TwoConsoles> {};

// However the two are given, both get the menu and nothing is said.
TEST_P(BothServed, EachGetsTheMenu) {
    MenuInstall install(ENTRIES);
    ConsolePty a;
    ConsolePty b;
    std::vector<std::string> options;
    for (std::string option : GetParam().options) {
        for (const auto& [mark, path] : {std::pair{"$A", a.path()}, std::pair{"$B", b.path()}}) {
            std::size_t at = option.find(mark);
            if (at != std::string::npos) {
                option.replace(at, 2, path);
            }
        }
        options.push_back(option);
    }
    auto program = start(install, options);
    ASSERT_TRUE(a.wait_for_text(countdown_text(29), 6000)) << a.screen() << program->errors();
    ASSERT_TRUE(b.wait_for_text(countdown_text(29), 6000)) << b.screen() << program->errors();
    end_with_zero(b, *program);
    EXPECT_TRUE(a.wait_for_text("The choice was made on " + b.path() + ".", 2000)) << a.screen();
    EXPECT_EQ(program->errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BothServed,
    testing::Values(TwoConsoles{"one_option_each", {"--console=$A", "--console=$B"}},
                    TwoConsoles{"blanks_around_the_names", {"--console= $A ,\t$B\t"}},
                    TwoConsoles{"empty_names_between", {"--console=,$A,, ,$B,"}}),
    [](const testing::TestParamInfo<TwoConsoles>& case_info) {
        return std::string(case_info.param.name);
    });

// A name with control characters reaches neither the errors nor another console's screen
// raw: a console named by a link whose name clears the screen, a missing one that colours.
TEST(ConsoleNames, ControlCharactersInANameAreWrittenEscaped) {
    MenuInstall install(ENTRIES);
    ConsolePty named;
    ConsolePty other;
    const std::string clear = "\x1b[2J";
    std::string link = install.dir.file("con" + clear + "sole");
    ASSERT_EQ(symlink(named.path().c_str(), link.c_str()), 0);
    std::string missing = "/nowhere\x1b[31mred\x07";
    auto program = start(install, {"--console=" + link + "," + other.path() + "," + missing});
    ASSERT_TRUE(named.wait_for_text(countdown_text(29), 6000)) << named.screen();
    ASSERT_TRUE(other.wait_for_text(countdown_text(29), 6000)) << other.screen();
    end_with_zero(named, *program);
    std::string shown = install.dir.file("con\\x1b[2Jsole");
    EXPECT_TRUE(other.wait_for_text("The choice was made on " + shown + ".", 2000))
        << other.screen();
    EXPECT_EQ(other.count_in_transcript(clear), 1) << "the menu's own clear only";
    std::string errors = program->errors();
    EXPECT_NE(errors.find("morvane: /nowhere\\x1b[31mred\\x07" + UNUSABLE), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\x07'), std::string::npos) << errors;
}

} // namespace
