#include "config/menu_table.h"
#include "config/profile_reference.h"
#include "config/settings.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class LoadSettings : public testing::Test {
  protected:
    void SetUp() override {
        reset_menu_settings();
    }
    void load(const std::string& content) {
        std::string path = dir_ + "/Morvane.INI";
        std::ofstream(path, std::ios::binary) << content;
        load_menu_settings(path.c_str());
    }
    static std::string title(int slot) {
        return menu_table[slot].title;
    }
    static std::string command(int slot) {
        return menu_table[slot].command;
    }
    static bool empty(int slot) {
        return title(slot).empty() && command(slot).empty();
    }
    TempDir temp_;
    const std::string dir_ = temp_.path();
};

TEST_F(LoadSettings, WorkedExample) {
    load("; boot menu\n"
         "Menu2=Check disk!chkdsk /f\n"
         "Menu3=Restore!restore.cmd\n"
         "menu4=Never shown!other.cmd\n"
         "Timeout=30\n"
         "Pause=on\n");
    EXPECT_TRUE(empty(1));
    EXPECT_EQ(title(2), "Check disk");
    EXPECT_EQ(command(2), "chkdsk /f\n");
    EXPECT_EQ(title(3), "Restore");
    EXPECT_EQ(command(3), "restore.cmd\n");
    for (int slot = 4; slot <= 9; ++slot) {
        EXPECT_TRUE(empty(slot)) << slot;
    }
    EXPECT_EQ(timeout_seconds, 30);
    EXPECT_EQ(pause_after_command, 1);
}

// The state before loading: an INI that set everything, undone by the reset.
TEST_F(LoadSettings, ResetGivesTheBuiltInValuesAndAnEmptyTable) {
    load("Menu2=A!a\nMenu9=B!b\nTimeout=30\nPause=ON\n");
    ASSERT_EQ(title(9), "B");
    reset_menu_settings();
    for (int slot = 0; slot < MENU_SLOTS; ++slot) {
        EXPECT_TRUE(empty(slot)) << slot;
    }
    EXPECT_EQ(timeout_seconds, 15);
    EXPECT_EQ(pause_after_command, 0);
}

struct EntryCase {
    const char* name;
    std::string line;
    std::string title;
    std::string command;
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) {
    return out << c.name;
}

class MenuEntries : public LoadSettings, public testing::WithParamInterface<EntryCase> {};

TEST_P(MenuEntries, SplitAtTheFirstBang) {
    const EntryCase& c = GetParam();
    load(c.line);
    EXPECT_EQ(title(5), c.title);
    EXPECT_EQ(command(5), c.command);
}

const std::string TITLE_79(79, 't');
const std::string COMMAND_126(126, 'c'); // 127 with the line feed

INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntries,
    testing::Values(
        EntryCase{"more_bangs_in_command", "Menu5=One!Two!Three\n", "One", "Two!Three\n"},
        EntryCase{"bang_then_line_end", "Menu5=Title!\n", "Title", "\n"},
        EntryCase{"bang_at_end_of_file", "Menu5=Title!", "Title", ""},
        EntryCase{"no_bang", "Menu5=Title\n", "Title\n", ""},
        EntryCase{"leading_bang", "Menu5=!restore.cmd\n", "", ""},
        EntryCase{"nothing_after_key", "Menu5=\n", "\n", ""},
        EntryCase{"nothing_at_end_of_file", "Menu5=", "", ""},
        EntryCase{"blanks_belong_to_both", "Menu5= A b !  cmd  \n", " A b ", "  cmd  \n"},
        EntryCase{"crlf", "Menu5=T!c\r\n", "T", "c\n"},
        EntryCase{"fields_full", "Menu5=" + TITLE_79 + "!" + COMMAND_126 + "\n", TITLE_79,
                  COMMAND_126 + "\n"},
        // Too long for the field: refused whole, never cut.
        EntryCase{"title_too_long", "Menu5=" + TITLE_79 + "t!cmd\n", "", ""},
        EntryCase{"title_without_bang_too_long", "Menu5=" + TITLE_79 + "\n", "", ""},
        EntryCase{"command_too_long", "Menu5=T!" + COMMAND_126 + "c\n", "", ""},
        EntryCase{"command_of_127_at_end_of_file_fits", "Menu5=T!" + COMMAND_126 + "c", "T",
                  COMMAND_126 + "c"},
        // A NUL byte would hand the shell only the part before it.
        EntryCase{"nul_in_command", std::string("Menu5=T!rm -r /tmp/x\0/y\n", 24), "", ""},
        EntryCase{"nul_in_title", std::string("Menu5=T\0itle!true\n", 18), "", ""},
        // Only the first 255 characters are one stretch: the rest of the command must
        // never run as if it were all of it.
        EntryCase{"line_longer_than_a_stretch",
                  "Menu5=" + std::string(70, 't') + "!" + std::string(300, 'c') + "\n", "", ""}));

TEST_F(LoadSettings, EntriesInAnyOrderWithGaps) {
    load("Menu7=Seven!seven\nMenu2=Two!two\n");
    EXPECT_EQ(title(2), "Two");
    EXPECT_EQ(title(7), "Seven");
    for (int slot : {1, 3, 4, 5, 6, 8, 9}) {
        EXPECT_TRUE(empty(slot)) << slot;
    }
}

TEST_F(LoadSettings, MenuOneIsReadLikeTheOthers) {
    load("Menu1=Anything!rm -rf /tmp/nothing\n");
    EXPECT_EQ(title(1), "Anything"); // the session replaces it with the shell entry
}

TEST_F(LoadSettings, StretchOfALongLineCanCarryItsOwnEntry) {
    // The second stretch of a long line starts with a key of its own.
    std::string first = "; " + std::string(253, 'x');
    load(first + "Menu6=Six!six\n");
    EXPECT_EQ(title(6), "Six");
    EXPECT_EQ(command(6), "six\n");
}

struct SettingCase {
    const char* name;
    std::string file;
    std::int32_t timeout;
    std::int32_t pause;
};

std::ostream& operator<<(std::ostream& out, const SettingCase& c) {
    return out << c.name;
}

class Settings : public LoadSettings, public testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, TimeoutAndPause) {
    const SettingCase& c = GetParam();
    load(c.file);
    EXPECT_EQ(timeout_seconds, c.timeout);
    EXPECT_EQ(pause_after_command, c.pause);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Settings,
    testing::Values(SettingCase{"none", "Menu2=a!b\n", 15, 0},
                    SettingCase{"zero", "Timeout=0\n", 0, 0},
                    SettingCase{"negative", "Timeout=-5\n", -5, 0},
                    SettingCase{"huge", "Timeout=99999999999\n", 2147483647, 0},
                    SettingCase{"blank_timeout_keeps_built_in", "Timeout=\nTimeout=3\n", 15, 0},
                    SettingCase{"pause_on", "Pause=ON\n", 15, 1},
                    SettingCase{"pause_off", "Pause=OFF\n", 15, 0},
                    SettingCase{"pause_yes_keeps_off", "Pause=yes\n", 15, 0},
                    SettingCase{"blank_pause_keeps_off", "Pause=\nPause=ON\n", 15, 0},
                    SettingCase{"any_order", "Pause=on\nMenu2=a!b\nTimeout=4\n", 4, 1},
                    SettingCase{"empty_file", "", 15, 0}));

TEST_F(LoadSettings, FileIsClosedAgain) {
    int before = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++before;
    }
    load("Menu2=a!b\nTimeout=3\nPause=ON\n");
    int after = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++after;
    }
    EXPECT_EQ(after, before);
}

void set_loaded(const Loaded& loaded) {
    std::memcpy(menu_table, loaded.table, sizeof menu_table);
    timeout_seconds = loaded.timeout;
    pause_after_command = loaded.pause;
}

std::string loaded_difference(const Loaded& got, const Loaded& expected) {
    for (int slot = 0; slot < MENU_SLOTS; ++slot) {
        if (std::memcmp(&got.table[slot], &expected.table[slot], sizeof got.table[slot]) != 0) {
            return "entry " + std::to_string(slot) + ": '" + got.table[slot].title + "' '" +
                   got.table[slot].command + "' instead of '" + expected.table[slot].title + "' '" +
                   expected.table[slot].command + "'";
        }
    }
    if (got.timeout != expected.timeout || got.pause != expected.pause) {
        return "timeout " + std::to_string(got.timeout) + ", pause " + std::to_string(got.pause) +
               " instead of " + std::to_string(expected.timeout) + ", " +
               std::to_string(expected.pause);
    }
    return "";
}

// The one pass loads what the lookups one by one from the top loaded, from the built-in
// state and from one that an earlier file left (whose settings are the defaults then).
TEST(ReadMenuSettings, LoadsWhatTheByteReaderLoaded) {
    reset_menu_settings();
    Loaded built_in = loaded_now();
    Loaded earlier = built_in;
    std::snprintf(earlier.table[3].title, sizeof earlier.table[3].title, "Earlier");
    std::snprintf(earlier.table[3].command, sizeof earlier.table[3].command, "true");
    earlier.timeout = 99;
    earlier.pause = 1;
    for (const reference::Input& input : reference::reading_inputs()) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(input.bytes.data(), 1, input.bytes.size(), file);
        for (const Loaded* start : {&built_in, &earlier}) {
            set_loaded(*start);
            reference::read_menu_settings(file);
            Loaded expected = loaded_now();
            set_loaded(*start);
            read_menu_settings(file);
            EXPECT_EQ(loaded_difference(loaded_now(), expected), "")
                << input.name << (start == &earlier ? ", over an earlier loading" : "");
        }
        std::fclose(file);
    }
    reset_menu_settings();
}

// A key found on the first line and others only on the last, in a file of several blocks.
TEST_F(LoadSettings, KeysOnTheFirstAndTheLastLineOfALargeFile) {
    load("Menu2=First!one\r\n" + std::string(3 * PROFILE_BLOCK_SIZE + 17, '\n') +
         "Menu2=Again!two\nTimeout=21\nPause=ON\nMenu9=Last!nine");
    EXPECT_EQ(title(2), "First");
    EXPECT_EQ(command(2), "one\n");
    EXPECT_EQ(timeout_seconds, 21);
    EXPECT_EQ(pause_after_command, 1);
    EXPECT_EQ(title(9), "Last");
    EXPECT_EQ(command(9), "nine");
}

} // namespace
