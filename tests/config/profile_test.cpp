#include "config/profile.h"
#include "config/profile_reference.h"
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A profile with the given bytes, as an open stream.
class Profile {
  public:
    explicit Profile(const std::string& bytes) : file_(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
    }
    ~Profile() {
        std::fclose(file_);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    std::FILE* file() const {
        return file_;
    }

  private:
    std::FILE* file_;
};

ProfileQuery make_query(std::FILE* file, int mode, const char* key, std::int32_t default_number,
                        const char* default_text = "") {
    ProfileQuery query;
    std::memset(&query, 0, sizeof query);
    query.file = file;
    query.mode = mode;
    std::snprintf(query.key, sizeof query.key, "%s", key);
    std::snprintf(query.default_text, sizeof query.default_text, "%s", default_text);
    query.default_number = default_number;
    query.number = -12345;
    std::snprintf(query.value, sizeof query.value, "untouched");
    return query;
}

struct NumberCase {
    const char* name;
    std::string file;
    std::int32_t number;
    std::int32_t result;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c) {
    return out << c.name;
}

class TimeoutLookup : public testing::TestWithParam<NumberCase> {};

TEST_P(TimeoutLookup, FindsTheFirstLineThatYieldsANumber) {
    const NumberCase& c = GetParam();
    Profile profile(c.file);
    ProfileQuery query = make_query(profile.file(), PROFILE_NUMBER, "Timeout=%d", 15, "dflt");
    EXPECT_EQ(profile_lookup(&query), c.result);
    EXPECT_EQ(query.number, c.number);
    // A number lookup leaves the text alone when it finds its key, else stores the default.
    EXPECT_STREQ(query.value, c.result == 1 ? "untouched" : "dflt");
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, TimeoutLookup,
    testing::Values(NumberCase{"plain", "Timeout=30\n", 30, 1},
                    NumberCase{"blank_after_equals", "Timeout= 30\n", 30, 1},
                    NumberCase{"plus_sign", "Timeout=+30\n", 30, 1},
                    NumberCase{"trailing_text", "Timeout=30s\n", 30, 1},
                    NumberCase{"negative", "Timeout=-7\n", -7, 1},
                    NumberCase{"other_case", "timeout=30\n", 15, -1},
                    NumberCase{"blank_before_equals", "Timeout = 30\n", 15, -1},
                    NumberCase{"indented", " Timeout=30\n", 15, -1},
                    NumberCase{"comment", ";Timeout=30\n", 15, -1},
                    NumberCase{"not_a_number_then_good", "Timeout=abc\nTimeout=20\n", 20, 1},
                    NumberCase{"sign_alone_then_good", "Timeout=-x\nTimeout=20\n", 20, 1},
                    NumberCase{"blank_value_ends_search", "Timeout=\nTimeout=20\n", 15, -1},
                    NumberCase{"blanks_value_ends_search", "Timeout=   \t\nTimeout=20\n", 15, -1},
                    NumberCase{"first_wins", "Timeout=20\nTimeout=40\n", 20, 1},
                    NumberCase{"too_big", "Timeout=99999999999\n", 2147483647, 1},
                    NumberCase{"largest", "Timeout=2147483647\n", 2147483647, 1},
                    NumberCase{"too_small", "Timeout=-99999999999999999999\n", -2147483647 - 1, 1},
                    NumberCase{"smallest", "Timeout=-2147483648\n", -2147483647 - 1, 1},
                    NumberCase{"empty_file", "", 15, -1},
                    NumberCase{"no_final_line_feed", "[boot]\nTimeout=9", 9, 1},
                    NumberCase{"key_cut_at_end_of_file", "Timeo", 15, -1},
                    NumberCase{"section_heading_ignored", "[Timeout]\nTimeout=8\n", 8, 1},
                    NumberCase{"crlf", "Menu2=x!y\r\nTimeout=12\r\n", 12, 1},
                    NumberCase{"lone_cr_is_text", "Timeout=\r12\n", 12, 1},
                    NumberCase{"nul_ends_line_inside_key",
                               std::string("Time\0out=5\nTimeout=6\n", 21), 15, -1},
                    NumberCase{"ctrl_z_at_end_dropped", "Timeout=\x1a", 15, -1},
                    NumberCase{"ctrl_z_inside_is_text",
                               "Timeout=\x1a"
                               "5\nTimeout=6\n",
                               6, 1}));

TEST(ProfileLookup, LongLineIsReadInStretchesThatEachCountAsALine) {
    // 300 characters with the line feed: 255, then 45 that start with the key.
    std::string line = std::string(255, 'x') + "Timeout=42" + std::string(34, 'y') + "\n";
    ASSERT_EQ(line.size(), 300u);
    Profile profile(line);
    ProfileQuery query = make_query(profile.file(), PROFILE_NUMBER, "Timeout=%d", 15);
    EXPECT_EQ(profile_lookup(&query), 1);
    EXPECT_EQ(query.number, 42);
}

TEST(ProfileLookup, StretchesAreCountedOnTranslatedText) {
    // 254 'x' and CR LF make 255 characters once CR LF reads as LF: one stretch.
    Profile profile(std::string(254, 'x') + "\r\nTimeout=3\n");
    std::vector<char> block(PROFILE_BLOCK_SIZE);
    ProfileReader reader;
    profile_reader_start(&reader, profile.file(), block.data(), block.size());
    char line[PROFILE_TEXT_SIZE];
    EXPECT_EQ(profile_reader_line(&reader, line), 255);
    EXPECT_EQ(line[254], '\n');
    EXPECT_EQ(profile_reader_line(&reader, line), 10);
    EXPECT_STREQ(line, "Timeout=3\n");
    EXPECT_EQ(profile_reader_line(&reader, line), 0);
}

struct SwitchCase {
    const char* name;
    std::string file;
    std::int32_t number;
    std::int32_t result;
    const char* value;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c) {
    return out << c.name;
}

class PauseLookup : public testing::TestWithParam<SwitchCase> {};

TEST_P(PauseLookup, ReadsOnAndOffInAnyCase) {
    const SwitchCase& c = GetParam();
    Profile profile(c.file);
    ProfileQuery query = make_query(profile.file(), PROFILE_SWITCH, "Pause=%s", 0, "");
    EXPECT_EQ(profile_lookup(&query), c.result);
    EXPECT_EQ(query.number, c.number);
    EXPECT_STREQ(query.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Switches, PauseLookup,
                         testing::Values(SwitchCase{"lower", "Pause=on\n", 1, 1, "ON"},
                                         SwitchCase{"mixed", "Pause=On\n", 1, 1, "ON"},
                                         SwitchCase{"upper", "Pause=ON\n", 1, 1, "ON"},
                                         SwitchCase{"blanks", "Pause=  on\n", 1, 1, "ON"},
                                         SwitchCase{"off", "Pause=off\n", 0, 1, "OFF"},
                                         SwitchCase{"yes", "Pause=yes\n", 0, 1, "YES"},
                                         SwitchCase{"one", "Pause=1\n", 0, 1, "1"},
                                         SwitchCase{"one_word_longer", "Pause=ONE\n", 0, 1, "ONE"},
                                         SwitchCase{"word_ends_at_blank", "Pause=on please\n", 1, 1,
                                                    "ON"},
                                         SwitchCase{"blank_value", "Pause=\nPause=ON\n", 0, -1, ""},
                                         SwitchCase{"missing", "Timeout=3\n", 0, -1, ""}));

TEST(ProfileLookup, SwitchKeepsCallersDefaultForOtherWords) {
    Profile profile("Pause=maybe\n");
    ProfileQuery query = make_query(profile.file(), PROFILE_SWITCH, "Pause=%s", 1);
    EXPECT_EQ(profile_lookup(&query), 1);
    EXPECT_EQ(query.number, 1);
}

TEST(ProfileLookup, TextModeTakesOneWordAndKeepsTheNumber) {
    Profile profile("Name= hello world\n");
    ProfileQuery query = make_query(profile.file(), PROFILE_TEXT, "Name=%s", 5);
    EXPECT_EQ(profile_lookup(&query), 1);
    EXPECT_STREQ(query.value, "hello");
    EXPECT_EQ(query.number, -12345);
}

struct LineCase {
    const char* name;
    std::string file;
    const char* value;
    std::int32_t result;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) {
    return out << c.name;
}

class MenuLineLookup : public testing::TestWithParam<LineCase> {};

TEST_P(MenuLineLookup, TakesTheRestOfTheLine) {
    const LineCase& c = GetParam();
    Profile profile(c.file);
    ProfileQuery query = make_query(profile.file(), PROFILE_LINE, "Menu2=", 77, "");
    EXPECT_EQ(profile_lookup(&query), c.result);
    EXPECT_STREQ(query.value, c.value);
    EXPECT_EQ(query.number, c.result == 1 ? -12345 : 77);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MenuLineLookup,
    testing::Values(LineCase{"with_line_feed", "Menu2=Check disk!chkdsk /f\n",
                             "Check disk!chkdsk /f\n", 1},
                    LineCase{"last_line_without_line_feed", "Menu1=a\nMenu2=Check disk!chkdsk /f",
                             "Check disk!chkdsk /f", 1},
                    LineCase{"other_case", "menu2=Check disk!chkdsk /f\n", "", -1},
                    LineCase{"empty_value", "Menu2=\n", "\n", 1},
                    LineCase{"blanks_kept", "Menu2=  T ! c  \n", "  T ! c  \n", 1},
                    LineCase{"comment_skipped", ";Menu2=no\nMenu2=yes\n", "yes\n", 1},
                    LineCase{"semicolon_inside_is_text", "Menu2=a!b ; c\n", "a!b ; c\n", 1},
                    LineCase{"crlf_reads_as_lf", "Menu2=a!b\r\n", "a!b\n", 1},
                    LineCase{"first_of_two", "Menu2=one\nMenu2=two\n", "one\n", 1},
                    LineCase{"longer_key_not_matched", "Menu20=x\n", "", -1},
                    LineCase{"nul_after_key_gives_nothing",
                             std::string("Menu2=a!rm x\0y\nMenu2=b!c\n", 25), "", 1},
                    LineCase{"empty_file", "", "", -1}));

TEST(ProfileLookup, LineValueOfALongLineIsItsFirstStretch) {
    std::string rest(300, 'c');
    Profile profile("Menu2=" + rest + "\n");
    ProfileQuery query = make_query(profile.file(), PROFILE_LINE, "Menu2=", 0);
    EXPECT_EQ(profile_lookup(&query), 1);
    EXPECT_EQ(std::string(query.value), std::string(249, 'c'));
}

TEST(ProfileLookup, EveryLookupStartsAtTheFirstLine) {
    Profile profile("Pause=ON\nTimeout=5\n");
    ProfileQuery query = make_query(profile.file(), PROFILE_NUMBER, "Timeout=%d", 15);
    EXPECT_EQ(profile_lookup(&query), 1);
    query = make_query(profile.file(), PROFILE_SWITCH, "Pause=%s", 0);
    EXPECT_EQ(profile_lookup(&query), 1);
    EXPECT_EQ(query.number, 1);
    query = make_query(profile.file(), PROFILE_NUMBER, "Timeout=%d", 15);
    EXPECT_EQ(profile_lookup(&query), 1);
    EXPECT_EQ(query.number, 5);
}

TEST(ProfileLookup, WithoutAFileNothingIsReadOrChanged) {
    for (int mode : {PROFILE_TEXT, PROFILE_NUMBER, PROFILE_SWITCH, PROFILE_LINE}) {
        ProfileQuery query = make_query(nullptr, mode, "Pause=%s", 1, "default");
        std::snprintf(query.value, sizeof query.value, "on");
        EXPECT_EQ(profile_lookup(&query), 0);
        EXPECT_STREQ(query.value, "on");
        EXPECT_EQ(query.number, -12345);
    }
}

TEST(ProfileLookup, UnknownModeSearchesToTheEndAndStoresTheDefaults) {
    Profile profile("Timeout=5\n");
    ProfileQuery query = make_query(profile.file(), 9, "Timeout=%d", 15, "dflt");
    EXPECT_EQ(profile_lookup(&query), -1);
    EXPECT_EQ(query.number, 15);
    EXPECT_STREQ(query.value, "dflt");
}

TEST(ProfileLookup, PatternConversionMustMatchTheMode) {
    Profile profile("Timeout=5\n");
    ProfileQuery query = make_query(profile.file(), PROFILE_NUMBER, "Timeout=%s", 15);
    EXPECT_EQ(profile_lookup(&query), -1);
    EXPECT_EQ(query.number, 15);
}

// The one pass through a block against the reference, the reading as it was: a byte at a
// time, from the top for every key.

std::vector<std::string> reference_stretches(std::FILE* file) {
    std::rewind(file);
    std::vector<std::string> stretches;
    char line[PROFILE_TEXT_SIZE];
    for (int length; (length = reference::read_profile_line(file, line)) > 0;) {
        stretches.emplace_back(line, static_cast<std::size_t>(length));
    }
    return stretches;
}

// Through a block of exactly `size` bytes on the heap, so that the sanitizer sees any byte
// read or written beyond it.
std::vector<std::string> stretches_through_block(std::FILE* file, std::size_t size) {
    std::vector<char> block(size);
    ProfileReader reader;
    profile_reader_start(&reader, file, block.data(), size);
    std::vector<std::string> stretches;
    char line[PROFILE_TEXT_SIZE];
    for (int length; (length = profile_reader_line(&reader, line)) > 0;) {
        EXPECT_EQ(line[length], '\0');
        stretches.emplace_back(line, static_cast<std::size_t>(length));
    }
    EXPECT_EQ(profile_reader_line(&reader, line), 0) << "the end stays the end";
    return stretches;
}

// Where two readings part, or "" when they do not.
std::string first_difference(const std::vector<std::string>& got,
                             const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i) {
        if (got[i] != expected[i]) {
            return "stretch " + std::to_string(i) + " differs";
        }
    }
    if (got.size() != expected.size()) {
        return std::to_string(got.size()) + " stretches instead of " +
               std::to_string(expected.size());
    }
    return "";
}

// Small blocks put the block's end at every place in the stretches around it; the menu's
// own block too.
std::vector<std::size_t> block_sizes(std::size_t file_size) {
    std::vector<std::size_t> sizes = {PROFILE_BLOCK_SIZE};
    std::size_t extra = file_size <= 4096 ? 300 : 3;
    for (std::size_t size = PROFILE_BLOCK_LEAST; size <= PROFILE_BLOCK_LEAST + extra; ++size) {
        sizes.push_back(size);
    }
    sizes.push_back(4096);
    return sizes;
}

TEST(BlockReading, GivesTheStretchesOfTheByteReader) {
    for (const reference::Input& input : reference::reading_inputs()) {
        Profile profile(input.bytes);
        std::vector<std::string> expected = reference_stretches(profile.file());
        for (std::size_t size : block_sizes(input.bytes.size())) {
            EXPECT_EQ(first_difference(stretches_through_block(profile.file(), size), expected), "")
                << input.name << ": through a block of " << size;
        }
    }
}

// Every key the menu looks up and its near misses, each in every mode (the unknown ones
// too): more than one pass takes, and keys whose lines begin with a blank, a conversion or
// nothing at all.
std::vector<ProfileQuery> differential_queries(std::FILE* file, bool near_misses) {
    std::vector<std::string> keys;
    for (const IniKey& key : INI_KEYS) {
        for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
            char text[INI_KEY_TEXT_SIZE];
            ini_key_text(key, slot, true, text);
            keys.push_back(text);
        }
    }
    if (near_misses) {
        for (const char* key : {"", "=%s", "%d", "%%%d", " Menu %s", "\tTimeout=%d", "Menu",
                                ";Menu2=", "Menu2=%s", "Pause=%d", "%s", "x"}) {
            keys.push_back(key);
        }
        keys.push_back(std::string(255, 'K'));
        keys.push_back(std::string(250, 'K') + "=%d");
    }
    std::vector<ProfileQuery> queries;
    for (const std::string& key : keys) {
        for (int mode = 0; mode <= 5; ++mode) {
            queries.push_back(filled_query(file, key, mode));
        }
    }
    return queries;
}

std::string query_difference(const ProfileQuery& got, std::int32_t got_result,
                             const ProfileQuery& expected, std::int32_t expected_result) {
    if (got_result != expected_result) {
        return "result " + std::to_string(got_result) + " instead of " +
               std::to_string(expected_result);
    }
    if (got.number != expected.number) {
        return "number " + std::to_string(got.number) + " instead of " +
               std::to_string(expected.number);
    }
    if (std::memcmp(&got, &expected, sizeof got) != 0) {
        return "value '" + std::string(got.value, strnlen(got.value, sizeof got.value)) +
               "' instead of '" +
               std::string(expected.value, strnlen(expected.value, sizeof expected.value)) + "'";
    }
    return "";
}

TEST(BlockReading, EveryLookupAnswersAsTheReferenceDoes) {
    for (const reference::Input& input : reference::reading_inputs()) {
        Profile profile(input.bytes);
        std::vector<ProfileQuery> queries =
            differential_queries(profile.file(), input.bytes.size() <= 4096);
        std::size_t count = queries.size();
        std::vector<ProfileQuery> expected = queries;
        std::vector<std::int32_t> expected_results(count);
        for (std::size_t i = 0; i < count; ++i) {
            expected_results[i] = reference::profile_lookup(&expected[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ProfileQuery alone = queries[i];
            std::int32_t result = profile_lookup(&alone);
            EXPECT_EQ(query_difference(alone, result, expected[i], expected_results[i]), "")
                << input.name << ": key '" << queries[i].key << "', mode " << queries[i].mode;
        }
        for (std::size_t size : {PROFILE_BLOCK_SIZE, PROFILE_BLOCK_LEAST, PROFILE_BLOCK_LEAST + 1,
                                 PROFILE_BLOCK_LEAST + 100}) {
            std::vector<ProfileQuery> together = queries;
            std::vector<std::int32_t> results(count, 99);
            std::vector<char> block(size);
            ProfileReader reader;
            profile_reader_start(&reader, profile.file(), block.data(), size);
            profile_lookup_through(&reader, together.data(), static_cast<int>(count),
                                   results.data());
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(
                    query_difference(together[i], results[i], expected[i], expected_results[i]), "")
                    << input.name << ": all at once through a block of " << size << ", key '"
                    << queries[i].key << "', mode " << queries[i].mode;
            }
        }
    }
}

TEST(BlockReading, LookupsTogetherWithoutAFileReadNothingAndChangeNothing) {
    Profile profile("Timeout=5\n");
    std::vector<ProfileQuery> queries = differential_queries(nullptr, true);
    std::vector<ProfileQuery> before = queries;
    std::vector<std::int32_t> results(queries.size(), 99);
    profile_lookup_all(queries.data(), static_cast<int>(queries.size()), results.data());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(std::memcmp(&queries[i], &before[i], sizeof before[i]), 0) << i;
    }
}

// The pass ends with the last answer: a file whose keys all stand at its top is read no
// further than the first block, however large; one key missing, and it is read to its end.
TEST(BlockReading, ReadingStopsOnceEveryLookupIsAnswered) {
    std::string top = "Menu1=a!b\nMenu2=a!b\nMenu3=a!b\nMenu4=a!b\nMenu5=a!b\nMenu6=a!b\n"
                      "Menu7=a!b\nMenu8=a!b\nTimeout=3\nPause=ON\n";
    std::string rest = std::string(4 * PROFILE_BLOCK_SIZE, '\n');
    for (bool all : {true, false}) {
        Profile profile(top + (all ? "Menu9=a!b\n" : "") + rest);
        std::vector<ProfileQuery> menu_queries;
        for (const IniKey& key : INI_KEYS) {
            for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
                menu_queries.push_back(make_query(profile.file(), key.mode, "", 0));
                ini_key_text(key, slot, true, menu_queries.back().key);
            }
        }
        ASSERT_EQ(menu_queries.size(), static_cast<std::size_t>(INI_LOOKUP_COUNT));
        std::vector<std::int32_t> results(menu_queries.size());
        profile_lookup_all(menu_queries.data(), INI_LOOKUP_COUNT, results.data());
        long read = std::ftell(profile.file());
        if (all) {
            EXPECT_EQ(results, std::vector<std::int32_t>(INI_LOOKUP_COUNT, 1));
            EXPECT_LE(read, static_cast<long>(PROFILE_BLOCK_SIZE));
        } else {
            EXPECT_EQ(results[8], -1);
            EXPECT_EQ(read, static_cast<long>(top.size() + rest.size()));
        }
    }
}

} // namespace
