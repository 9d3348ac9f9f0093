// The one escaper with each program's rules, the UTF-8 reader, and the problem teller.
#include "base/report.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks the UTF-8 reader, the escaper and the problem teller. The first two are driven by tables:
// each row becomes a named test, and one body hands its bytes to utf8_character or, through
// escaped(), to escape_text. Separate tests then give the escaper tight buffers. The last test
// collects in a global list what the teller receives, and it clears that list and takes the teller
// away again itself.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::size_t length; // 0: no character
    std::uint32_t code;
};

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, TakesWholeCharactersAndNothingElse) {
    const Utf8Case& c = GetParam();
    // Starts as a value that is no character, so a reader that reports a length but stores no code
    // fails the comparison below.
    std::uint32_t code = 0xffffffff;
    std::size_t length = utf8_character(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                        c.bytes.size(), &code);
    EXPECT_EQ(length, c.length);
    if (c.length > 0) {
        EXPECT_EQ(code, c.code);
    }
}

// Worked through for "\xe2\x82\xac": the payload bits 0x2, 0x02 and 0x2c give 0x2000 + 0x80 + 0x2c
// = 0x20ac. The overlong rows spell a code in more bytes than it needs: "\xc0\xaf" would come to
// 0x2f, which fits in one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    testing::Values(Utf8Case{"two_bytes", "\xc3\xa9", 2, 0xe9},
                    Utf8Case{"three_bytes", "\xe2\x82\xac", 3, 0x20ac},
                    Utf8Case{"four_bytes", "\xf0\x9f\x98\x80", 4, 0x1f600},
                    Utf8Case{"last_of_all", "\xf4\x8f\xbf\xbf", 4, 0x10ffff},
                    Utf8Case{"only_its_own_bytes", "\xc3\xa9\xc3\xa9", 2, 0xe9},
                    Utf8Case{"ascii_is_none", "a", 0, 0},
                    Utf8Case{"continuation_alone", "\x80", 0, 0},
                    Utf8Case{"overlong_two", "\xc0\xaf", 0, 0},
                    Utf8Case{"overlong_three", "\xe0\x80\xaf", 0, 0},
                    Utf8Case{"overlong_four", "\xf0\x80\x80\xaf", 0, 0},
                    Utf8Case{"surrogate", "\xed\xa0\x80", 0, 0},
                    Utf8Case{"beyond_the_last", "\xf4\x90\x80\x80", 0, 0},
                    Utf8Case{"no_such_lead", "\xf8\x88\x80\x80\x80", 0, 0},
                    Utf8Case{"cut_by_the_end", "\xe2\x82", 0, 0},
                    Utf8Case{"broken_continuation", "\xe2\x28\xa1", 0, 0}),
    [](const testing::TestParamInfo<Utf8Case>& row) { return std::string(row.param.name); });

// Drops the result of escape_text, so a text cut to fit the buffer shows only as a shorter string.
std::string escaped(const std::string& text, const EscapeRules& rules, std::size_t size = 256) {
    std::vector<char> out(size);
    escape_text(text.data(), text.size(), rules, out.data(), out.size());
    return out.data();
}

// These two sets differ only in the second flag. The last two rows of the table show its effect: a
// tab becomes \t under FINDINGS and stays a tab under SHOWN.
constexpr EscapeRules FINDINGS = {true, false, true, false, false, false};
constexpr EscapeRules SHOWN = {true, true, true, false, false, false};

struct EscapeCase {
    const char* name;
    std::string text;
    const EscapeRules* rules;
    std::string expected;
};

class Escape : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, WritesWhatEachReaderMustSeeAsIs) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(escaped(c.text, *c.rules), c.expected);
}

// Holds U+202E, which reverses the display order of what follows. The literal is in two pieces
// because a hex escape takes in every hex digit after it, and the "e" of "exe" is one.
const std::string BIDI = "txt\xe2\x80\xae"
                         "exe";

INSTANTIATE_TEST_SUITE_P(
    Cases, Escape,
    testing::Values(
        EscapeCase{"name_controls_and_backslash", "a\x1b[2J\\b\x7f", &NAME_ESCAPES,
                   "a\\x1b[2J\\\\b\\x7f"},
        EscapeCase{"name_keeps_quotes_and_utf8", "\"\xc3\xa9\"\x9b", &NAME_ESCAPES,
                   "\"\xc3\xa9\"\x9b"},
        EscapeCase{"name_nul_inside", std::string("a\0b", 3), &NAME_ESCAPES, "a\\x00b"},
        EscapeCase{"log_bytes_that_are_no_character", "\xc3(\x80", &LOG_ESCAPES, "\\xc3(\\x80"},
        EscapeCase{"log_c1_control",
                   "\xc2\x9b"
                   "1m",
                   &LOG_ESCAPES,
                   "\\xc2\\x9b"
                   "1m"},
        EscapeCase{"log_no_break_space_is_text", "\xc2\xa0", &LOG_ESCAPES, "\xc2\xa0"},
        EscapeCase{"log_reordering_character", BIDI, &LOG_ESCAPES, "txt\\xe2\\x80\\xaeexe"},
        EscapeCase{"log_line_separator", "a\xe2\x80\xa8z", &LOG_ESCAPES, "a\\xe2\\x80\\xa8z"},
        EscapeCase{"log_quoted", "say \"hi\" \\", &LOG_QUOTED_ESCAPES, "say \\\"hi\\\" \\\\"},
        EscapeCase{"log_unquoted_keeps_quotes", "\"", &LOG_ESCAPES, "\""},
        EscapeCase{"findings_by_name_in_capitals", "a\tb\r\n\x01\\", &FINDINGS,
                   "a\\tb\\r\\n\\x01\\"},
        EscapeCase{"shown_keeps_tabs", "a\tb\n\x1b", &SHOWN, "a\tb\\n\\x1B"}),
    [](const testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.name); });

TEST(Escape, CutsBetweenEscapesNeverInsideOne) {
    std::vector<char> out(6);
    EXPECT_FALSE(escape_text("ab\x1b"
                             "c",
                             4, NAME_ESCAPES, out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), "ab"); // "\x1b" takes four, and only three are left
    EXPECT_TRUE(escape_text("ab", 2, NAME_ESCAPES, out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), "ab");
    // After "a" and the closing nul one byte is left, and the character needs three.
    std::vector<char> character(3);
    EXPECT_FALSE(escape_text("a\xe2\x82\xac", 4, LOG_ESCAPES, character.data(), character.size()));
    EXPECT_EQ(std::string(character.data()), "a"); // never half a character
}

TEST(Escape, NameOfAnyPathFitsItsBuffer) {
    std::string path(FULL_PATH_SIZE - 1, '\x01');
    static char out[ESCAPED_NAME_SIZE];
    escape_name(path.c_str(), out, sizeof out);
    // Every \x01 grows to four characters, the longest escape in these tables, so a path of the
    // greatest length needs four times its size and a nul.
    EXPECT_EQ(std::string(out).size(), 4 * path.size());
}

// At namespace scope because the teller below is a lambda without captures, which could not reach
// a local list.
std::vector<std::string> told;

TEST(ProblemTeller, TellsWholeLinesToTheTellerGivenAndNothingWithoutOne) {
    told.clear();
    tell_problem("before %d", 1); // no teller yet: nowhere, and no crash
    set_problem_teller([](const char* text) { told.emplace_back(text); });
    tell_problem("%s is left out: at most %d", "/dev/ttyS9", 16);
    std::string long_name(PROBLEM_TEXT_SIZE * 2, 'x');
    tell_problem("%s", long_name.c_str());
    set_problem_teller(nullptr);
    tell_problem("after");
    // Four problems are told, but the first comes before a teller is set and the last after it is
    // removed.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "/dev/ttyS9 is left out: at most 16");
    EXPECT_EQ(told[1].size(), PROBLEM_TEXT_SIZE - 1); // cut, never past its buffer
}

} // namespace
