#include "terminal/key_decode.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool complete;
    int status;
    int length;
    std::vector<int> codes;
    bool report_awaited = false; // a cursor position answer may still come late
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c) {
    return out << c.name;
}

class KeyDecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecodeTable, BytesGiveCodes) {
    const DecodeCase& c = GetParam();
    KeyDecode decoded{};
    decode_key(reinterpret_cast<const unsigned char*>(c.bytes.data()),
               static_cast<int>(c.bytes.size()), c.complete, c.report_awaited, &decoded);
    EXPECT_EQ(decoded.status, c.status);
    if (c.status != KEY_NEED_MORE) {
        EXPECT_EQ(decoded.length, c.length);
    }
    std::vector<int> codes(decoded.codes, decoded.codes + decoded.count);
    EXPECT_EQ(codes, c.codes);
}

const int E = KEY_LEAD_EXTENDED;
const int F = KEY_LEAD_FUNCTION;
const int U = KEY_UNKNOWN;

INSTANTIATE_TEST_SUITE_P(
    PlainBytes, KeyDecodeTable,
    testing::Values(DecodeCase{"digit", "7", false, KEY_DECODED, 1, {'7'}},
                    DecodeCase{"digit_then_more", "70", false, KEY_DECODED, 1, {'7'}},
                    DecodeCase{"enter_is_cr", "\r", false, KEY_DECODED, 1, {13}},
                    DecodeCase{"nul_byte", std::string(1, '\0'), false, KEY_DECODED, 1, {0}},
                    DecodeCase{"utf8_first_byte", "\xc3\xa9", false, KEY_DECODED, 1, {0xc3}},
                    DecodeCase{"high_byte", "\xff", false, KEY_DECODED, 1, {0xff}}));

INSTANTIATE_TEST_SUITE_P(
    Escape, KeyDecodeTable,
    testing::Values(DecodeCase{"lone_escape_waits", "\x1b", false, KEY_NEED_MORE, 0, {}},
                    DecodeCase{"lone_escape_after_delay", "\x1b", true, KEY_DECODED, 1, {27}},
                    DecodeCase{"csi_prefix_waits", "\x1b[", false, KEY_NEED_MORE, 0, {}},
                    DecodeCase{"partial_tilde_waits", "\x1b[1", false, KEY_NEED_MORE, 0, {}},
                    DecodeCase{"partial_modifier_waits", "\x1b[1;5", false, KEY_NEED_MORE, 0, {}},
                    DecodeCase{"ss3_prefix_waits", "\x1bO", false, KEY_NEED_MORE, 0, {}},
                    // A sequence cut off on a slow line is one unknown key, never Escape.
                    DecodeCase{"cut_off_csi", "\x1b[1;5", true, KEY_DECODED, 5, {U}},
                    DecodeCase{"cut_off_linux_f_key", "\x1b[[", true, KEY_DECODED, 3, {U}},
                    DecodeCase{"unknown_final", "\x1b[Z", false, KEY_DECODED, 3, {U}},
                    DecodeCase{"unknown_tilde_number", "\x1b[99~", false, KEY_DECODED, 5, {U}},
                    DecodeCase{"private_marker", "\x1b[?1;2c", false, KEY_DECODED, 7, {U}},
                    DecodeCase{"mouse_report", "\x1b[<0;3;4M", false, KEY_DECODED, 9, {U}},
                    DecodeCase{"unknown_ss3", "\x1bOx", false, KEY_DECODED, 3, {U}},
                    DecodeCase{
                        "control_byte_ends_sequence", "\x1b[1\r", false, KEY_DECODED, 3, {U}},
                    DecodeCase{"endless_parameters",
                               "\x1b[" + std::string(40, '1'),
                               false,
                               KEY_DECODED,
                               KEY_SEQUENCE_MAX,
                               {U}},
                    // Alt sends ESC before the key; Alt with a key gives the key, but
                    // with a digit an extended key of its own (the AltDigits cases).
                    DecodeCase{"alt_letter", "\x1bx", false, KEY_DECODED, 2, {'x'}},
                    DecodeCase{"alt_bracket_alone", "\x1b[", true, KEY_DECODED, 2, {'['}},
                    DecodeCase{"alt_up", "\x1b\x1b[A", false, KEY_DECODED, 4, {E, 72}},
                    DecodeCase{"alt_escape", "\x1b\x1b", true, KEY_DECODED, 2, {27}},
                    DecodeCase{"three_escapes", "\x1b\x1b\x1b", true, KEY_DECODED, 2, {27}}));

// Alt with a digit is the PC's extended key, 0 then 120 (Alt+1) to 129 (Alt+0): never the
// digit, so that the menu's own cursor save and restore (ESC 7, ESC 8), read back from a line
// that echoes, choose nothing.
const std::string ESC = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    AltDigits, KeyDecodeTable,
    testing::Values(
        DecodeCase{"alt_1", ESC + "1", false, KEY_DECODED, 2, {F, 120}},
        DecodeCase{"alt_2", ESC + "2", false, KEY_DECODED, 2, {F, 121}},
        DecodeCase{"alt_3", ESC + "3", false, KEY_DECODED, 2, {F, 122}},
        DecodeCase{"alt_4", ESC + "4", false, KEY_DECODED, 2, {F, 123}},
        DecodeCase{"alt_5", ESC + "5", false, KEY_DECODED, 2, {F, 124}},
        DecodeCase{"alt_6", ESC + "6", false, KEY_DECODED, 2, {F, 125}},
        DecodeCase{"alt_7_cursor_save", ESC + "7", false, KEY_DECODED, 2, {F, 126}},
        DecodeCase{"alt_8_cursor_restore", ESC + "8", false, KEY_DECODED, 2, {F, 127}},
        DecodeCase{"alt_9", ESC + "9", false, KEY_DECODED, 2, {F, 128}},
        DecodeCase{"alt_0", ESC + "0", false, KEY_DECODED, 2, {F, 129}},
        DecodeCase{"alt_digit_then_more", ESC + "70", false, KEY_DECODED, 2, {F, 126}},
        DecodeCase{"alt_digit_after_delay", ESC + "2", true, KEY_DECODED, 2, {F, 121}},
        // Two Escapes before a digit: Alt with Alt+2, the same key.
        DecodeCase{"alt_alt_digit", ESC + ESC + "2", false, KEY_DECODED, 3, {F, 121}},
        // A countdown update read back: cursor save, then a position with digits in it.
        DecodeCase{
            "cursor_save_then_move", ESC + "7" + ESC + "[10;28H", false, KEY_DECODED, 2, {F, 126}},
        DecodeCase{
            "alt_digit_while_report_awaited", ESC + "8", false, KEY_DECODED, 2, {F, 127}, true}));

INSTANTIATE_TEST_SUITE_P(
    ExtendedKeys, KeyDecodeTable,
    testing::Values(DecodeCase{"up", "\x1b[A", false, KEY_DECODED, 3, {E, 72}},
                    DecodeCase{"down", "\x1b[B", false, KEY_DECODED, 3, {E, 80}},
                    DecodeCase{"right", "\x1b[C", false, KEY_DECODED, 3, {E, 77}},
                    DecodeCase{"left_ss3", "\x1bOD", false, KEY_DECODED, 3, {E, 75}},
                    DecodeCase{"up_ss3_then_key", "\x1bOA7", false, KEY_DECODED, 3, {E, 72}},
                    DecodeCase{"home_csi", "\x1b[H", false, KEY_DECODED, 3, {E, 71}},
                    DecodeCase{"home_ss3", "\x1bOH", false, KEY_DECODED, 3, {E, 71}},
                    DecodeCase{"home_vt220", "\x1b[1~", false, KEY_DECODED, 4, {E, 71}},
                    DecodeCase{"home_rxvt", "\x1b[7~", false, KEY_DECODED, 4, {E, 71}},
                    DecodeCase{"end_csi", "\x1b[F", false, KEY_DECODED, 3, {E, 79}},
                    DecodeCase{"end_vt220", "\x1b[4~", false, KEY_DECODED, 4, {E, 79}},
                    DecodeCase{"end_rxvt", "\x1b[8~", false, KEY_DECODED, 4, {E, 79}},
                    DecodeCase{"insert", "\x1b[2~", false, KEY_DECODED, 4, {E, 82}},
                    DecodeCase{"delete", "\x1b[3~", false, KEY_DECODED, 4, {E, 83}},
                    DecodeCase{"page_up", "\x1b[5~", false, KEY_DECODED, 4, {E, 73}},
                    DecodeCase{"page_down", "\x1b[6~", false, KEY_DECODED, 4, {E, 81}},
                    DecodeCase{"f1_ss3", "\x1bOP", false, KEY_DECODED, 3, {F, 59}},
                    DecodeCase{"f4_ss3", "\x1bOS", false, KEY_DECODED, 3, {F, 62}},
                    DecodeCase{"f1_vt220", "\x1b[11~", false, KEY_DECODED, 5, {F, 59}},
                    DecodeCase{"f4_vt220", "\x1b[14~", false, KEY_DECODED, 5, {F, 62}},
                    DecodeCase{"f1_linux", "\x1b[[A", false, KEY_DECODED, 4, {F, 59}},
                    DecodeCase{"f5_linux", "\x1b[[E", false, KEY_DECODED, 4, {F, 63}},
                    DecodeCase{"f5", "\x1b[15~", false, KEY_DECODED, 5, {F, 63}},
                    DecodeCase{"f6", "\x1b[17~", false, KEY_DECODED, 5, {F, 64}},
                    DecodeCase{"f10", "\x1b[21~", false, KEY_DECODED, 5, {F, 68}},
                    DecodeCase{"f11", "\x1b[23~", false, KEY_DECODED, 5, {F, 133}},
                    DecodeCase{"f12", "\x1b[24~", false, KEY_DECODED, 5, {F, 134}},
                    DecodeCase{"ctrl_up_xterm", "\x1b[1;5A", false, KEY_DECODED, 6, {E, 72}},
                    DecodeCase{"ctrl_page_up_xterm", "\x1b[5;5~", false, KEY_DECODED, 6, {E, 73}},
                    DecodeCase{"shift_f1_ss3", "\x1bO2P", false, KEY_DECODED, 4, {F, 59}},
                    DecodeCase{"shift_page_up_rxvt", "\x1b[5$", false, KEY_DECODED, 4, {E, 73}},
                    DecodeCase{"ctrl_page_up_rxvt", "\x1b[5^", false, KEY_DECODED, 4, {E, 73}},
                    DecodeCase{"ctrl_shift_home_rxvt", "\x1b[7@", false, KEY_DECODED, 4, {E, 71}},
                    DecodeCase{"shift_up_rxvt", "\x1b[a", false, KEY_DECODED, 3, {E, 72}}));

// xterm's F1 to F4 with Shift (2), Alt (3), Ctrl (5) and the rest: the plain key's codes.
INSTANTIATE_TEST_SUITE_P(
    ModifiedFunctionKeys, KeyDecodeTable,
    testing::Values(DecodeCase{"shift_f1", "\x1b[1;2P", false, KEY_DECODED, 6, {F, 59}},
                    DecodeCase{"ctrl_f2", "\x1b[1;5Q", false, KEY_DECODED, 6, {F, 60}},
                    DecodeCase{"shift_f3", "\x1b[1;2R", false, KEY_DECODED, 6, {F, 61}},
                    DecodeCase{"alt_f3", "\x1b[1;3R", false, KEY_DECODED, 6, {F, 61}},
                    DecodeCase{"ctrl_shift_f4", "\x1b[1;6S", false, KEY_DECODED, 6, {F, 62}},
                    DecodeCase{"shift_f4_then_key", "\x1b[1;2S0", false, KEY_DECODED, 6, {F, 62}},
                    DecodeCase{
                        "alt_prefix_shift_f1", "\x1b\x1b[1;2P", false, KEY_DECODED, 7, {F, 59}},
                    DecodeCase{"modifier_still_arriving", "\x1b[1;", false, KEY_NEED_MORE, 0, {}},
                    // Only the F1 to F4 shape: other first numbers are no key we know.
                    DecodeCase{"other_first_number", "\x1b[2;2P", false, KEY_DECODED, 6, {U}},
                    DecodeCase{"one_parameter", "\x1b[1P", false, KEY_DECODED, 4, {U}}));

// A sequence shaped like a cursor position answer is dropped only while one may still come
// late; otherwise ESC [ 1 ; m R is a modified F3 and any other is an unknown key.
INSTANTIATE_TEST_SUITE_P(
    PositionReports, KeyDecodeTable,
    testing::Values(
        DecodeCase{"late_report", "\x1b[12;40R", false, KEY_DROPPED, 8, {}, true},
        DecodeCase{"late_report_then_key", "\x1b[1;1R7", false, KEY_DROPPED, 6, {}, true},
        DecodeCase{
            "late_report_shaped_like_shift_f3", "\x1b[1;2R", false, KEY_DROPPED, 6, {}, true},
        DecodeCase{"report_still_arriving", "\x1b[12;4", false, KEY_NEED_MORE, 0, {}, true},
        // An Escape typed right before the late answer stays an Escape.
        DecodeCase{"escape_then_late_report", "\x1b\x1b[12;40R", false, KEY_DECODED, 1, {27}, true},
        DecodeCase{"report_shape_when_none_awaited", "\x1b[12;40R", false, KEY_DECODED, 8, {U}},
        // One number only is no position report.
        DecodeCase{"f3_with_one_parameter", "\x1b[1R", false, KEY_DECODED, 4, {U}, true}));

// Escape with any byte: none gives a digit, or a scan code the menu takes as one (48 to 57),
// and only a second Escape gives Escape.
TEST(AltKeys, NoneGivesADigitOrEscape) {
    for (int byte = 0; byte < 256; ++byte) {
        std::string bytes = ESC + std::string(1, static_cast<char>(byte));
        KeyDecode decoded{};
        decode_key(reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<int>(bytes.size()), true, false, &decoded);
        ASSERT_EQ(decoded.status, KEY_DECODED) << byte;
        for (int i = 0; i < decoded.count; ++i) {
            EXPECT_FALSE(decoded.codes[i] >= '0' && decoded.codes[i] <= '9') << byte;
            EXPECT_EQ(decoded.codes[i] == KEY_ESCAPE, byte == KEY_ESCAPE) << byte;
        }
    }
}

// The bytes a terminal sends for `row`, plain and with a modifier, in each way its form
// allows.
std::vector<std::string> sequences_of(const KeySequence& row) {
    std::string x(1, static_cast<char>(row.final_byte));
    std::string n = "\x1b[" + std::to_string(row.number);
    switch (row.form) {
    case KEY_FORM_CURSOR:
        return {"\x1b[" + x, "\x1bO" + x, "\x1b[1;5" + x, "\x1bO5" + x};
    case KEY_FORM_SS3:
        return {"\x1bO" + x, "\x1bO2" + x};
    case KEY_FORM_PAIR:
        return {n + ";2" + x, n + ";5" + x};
    case KEY_FORM_TILDE:
        return {n + "~", n + ";5~", n + "$", n + "^", n + "@"};
    case KEY_FORM_LINUX:
        return {"\x1b[[" + x};
    case KEY_FORM_ALT:
        return {"\x1b" + x};
    }
    return {};
}

std::string printable(std::string bytes) {
    for (std::size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b')) {
        bytes.replace(at, 1, "ESC ");
    }
    return bytes;
}

// A sequence as the README's key table writes it: "ESC [ 1 ; m P", "ESC O P", "ESC 1".
std::string written(const KeySequence& row) {
    std::string x(1, static_cast<char>(row.final_byte));
    std::string n = std::to_string(row.number);
    switch (row.form) {
    case KEY_FORM_CURSOR:
        return "ESC [ " + x;
    case KEY_FORM_SS3:
        return "ESC O " + x;
    case KEY_FORM_PAIR:
        return "ESC [ " + n + " ; m " + x;
    case KEY_FORM_TILDE:
        return "ESC [ " + n + " ~";
    case KEY_FORM_LINUX:
        return "ESC [ [ " + x;
    case KEY_FORM_ALT:
        return "ESC " + x;
    }
    return "";
}

// One sequence of a key in the README's key table, with the codes given there.
struct ReadmeKey {
    std::string name;
    std::string sequence; // as written there, without its quotes
    int lead;
    int scan;
};

std::string trimmed(const std::string& text) {
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

bool is_number(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(),
                                        [](char c) { return std::isdigit(c & 0xff) != 0; });
}

// A cell that is one value or a range, "F6 to F10", "`ESC [ 17 ~` to `ESC [ 21 ~`", "64 to
// 68": every value of it, the first and the last differing in one number alone. Empty when
// the cell is neither.
std::vector<std::string> expanded(const std::string& cell) {
    static const std::regex range("(.+) to (.+)");
    std::smatch match;
    if (!std::regex_match(cell, match, range)) {
        return {cell};
    }
    // Split where digits begin and end, so that "Alt+1" is "Alt+", "1" and "ESC [ 17 ~" is
    // "ESC [ ", "17", " ~".
    static const std::regex number("^(.*?)([0-9]+)(\\D*)$");
    std::smatch first;
    std::smatch last;
    std::string from = match[1];
    std::string to = match[2];
    if (!std::regex_match(from, first, number) || !std::regex_match(to, last, number) ||
        first[1] != last[1] || first[3] != last[3]) {
        return {};
    }
    std::vector<std::string> values;
    for (int value = std::stoi(first[2]); value <= std::stoi(last[2]); ++value) {
        values.push_back(first[1].str() + std::to_string(value) + first[3].str());
    }
    return values;
}

// The README's key table, a row for each sequence, in the order written there. A row it
// cannot read is a failure of the test that reads it.
std::vector<ReadmeKey> readme_keys() {
    std::istringstream readme(read_file(MORVANE_SOURCE_DIR "/README.md"));
    std::string line;
    while (std::getline(readme, line) && line != "| key | sequences | lead | scan |") {
    }
    std::getline(readme, line); // | --- | ...
    std::vector<ReadmeKey> keys;
    static const std::regex quoted("`([^`]*)`");
    while (std::getline(readme, line) && line.rfind("|", 0) == 0) {
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            cells.push_back(trimmed(cell));
        }
        if (cells.size() != 4 || !is_number(cells[2])) {
            ADD_FAILURE() << "README key table: " << line;
            continue;
        }
        std::vector<std::string> sequences;
        for (std::sregex_iterator at(cells[1].begin(), cells[1].end(), quoted), end; at != end;
             ++at) {
            sequences.push_back((*at)[1]);
        }
        std::vector<std::string> names = expanded(cells[0]);
        std::vector<std::string> scans = expanded(cells[3]);
        bool range = names.size() > 1;
        if (range) {
            // One sequence a key: the range of the first written to the last.
            sequences = sequences.size() == 2 ? expanded(sequences[0] + " to " + sequences[1])
                                              : std::vector<std::string>{};
        }
        if (names.empty() || scans.size() != names.size() || sequences.empty() ||
            (range && sequences.size() != names.size()) ||
            !std::all_of(scans.begin(), scans.end(), is_number)) {
            ADD_FAILURE() << "README key table: " << line;
            continue;
        }
        for (std::size_t key = 0; key < names.size(); ++key) {
            for (std::size_t at = 0; at < sequences.size(); ++at) {
                if (!range || at == key) {
                    keys.push_back(
                        {names[key], sequences[at], std::stoi(cells[2]), std::stoi(scans[key])});
                }
            }
        }
    }
    return keys;
}

const ReadmeKey* readme_key(const std::vector<ReadmeKey>& keys, const std::string& sequence) {
    for (const ReadmeKey& key : keys) {
        if (key.sequence == sequence) {
            return &key;
        }
    }
    return nullptr;
}

// The README's table and KEY_SEQUENCES hold the same keys, each with the same codes, in the
// same order: each row of either is in the other.
TEST(KeySequences, TheReadmesTableHoldsEveryRowWithItsCodesInItsOrder) {
    const std::vector<ReadmeKey> readme = readme_keys();
    ASSERT_FALSE(readme.empty()) << "no key table in README.md";
    std::vector<std::string> table_order;
    for (const KeySequence& row : KEY_SEQUENCES) {
        table_order.push_back(written(row));
        EXPECT_NE(readme_key(readme, written(row)), nullptr)
            << row.name << ": " << written(row) << " is not in the README's table";
    }
    std::vector<std::string> readme_order;
    for (const ReadmeKey& key : readme) {
        readme_order.push_back(key.sequence);
        const KeySequence* found = nullptr;
        for (const KeySequence& row : KEY_SEQUENCES) {
            if (written(row) == key.sequence) {
                found = &row;
            }
        }
        if (found == nullptr) {
            ADD_FAILURE() << key.name << ": " << key.sequence << " is not in KEY_SEQUENCES";
            continue;
        }
        EXPECT_EQ(found->name, key.name) << key.sequence;
        EXPECT_EQ(found->lead, key.lead) << key.sequence;
        EXPECT_EQ(found->scan, key.scan) << key.sequence;
    }
    EXPECT_EQ(readme_order, table_order);
}

// Each row of the key table is reached: no earlier row and no other path of the parser
// takes its sequences, alone or after Alt's Escape. The codes it must give are those the
// README's table gives its key.
TEST(KeySequences, EveryRowDecodesToItsCodes) {
    const std::vector<ReadmeKey> readme = readme_keys();
    for (const KeySequence& row : KEY_SEQUENCES) {
        const ReadmeKey* expected = readme_key(readme, written(row));
        ASSERT_NE(expected, nullptr)
            << row.name << ": " << written(row) << " is not in the README's table";
        std::vector<std::string> sequences = sequences_of(row);
        ASSERT_FALSE(sequences.empty()) << row.name;
        for (const std::string& sequence : sequences) {
            for (const std::string& bytes : {sequence, "\x1b" + sequence}) {
                KeyDecode decoded{};
                decode_key(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()), false, false, &decoded);
                EXPECT_EQ(decoded.status, KEY_DECODED) << row.name << ": " << printable(bytes);
                EXPECT_EQ(decoded.length, static_cast<int>(bytes.size()))
                    << row.name << ": " << printable(bytes);
                std::vector<int> codes(decoded.codes, decoded.codes + decoded.count);
                EXPECT_EQ(codes, (std::vector<int>{expected->lead, expected->scan}))
                    << row.name << ": " << printable(bytes);
            }
        }
    }
}

} // namespace
