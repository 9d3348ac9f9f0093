#include "base/files.h"
#include "config/profile_path.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::string cut(const std::string& path, int keep) {
    char buffer[PATH_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    cut_file_name(buffer, keep);
    return buffer;
}

std::string profile_path(const std::string& full_path, bool* ok = nullptr) {
    char destination[PATH_SIZE];
    std::memset(destination, 'z', sizeof destination);
    bool result = make_profile_path(destination, full_path.c_str(), INI_FILE_NAME);
    if (ok != nullptr) {
        *ok = result;
    }
    return destination;
}

TEST(CutFileName, KeepsOrDropsTheClosingSlash) {
    struct {
        const char* path;
        int keep;
        const char* expected;
    } cases[] = {
        {"/opt/boot/morvane", 1, "/opt/boot/"},
        {"/opt/boot/morvane", 0, "/opt/boot"},
        {"/opt/boot/", 1, "/opt/boot/"},
        {"/opt/boot/", 0, "/opt/boot"},
        {"/morvane", 1, "/"}, // a file in the root keeps the root
        {"/morvane", 0, "/"},
        {"/", 1, "/"},
        {"/opt\\dir/a\\b", 1, "/opt\\dir/"}, // a backslash is an ordinary character
        {"//x", 1, "//"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut(c.path, c.keep), c.expected) << c.path << " keep " << c.keep;
    }
}

TEST(CutFileName, BareNameBecomesTheCurrentDirectory) {
    std::filesystem::path old = std::filesystem::current_path();
    TempDir dir;
    std::filesystem::current_path(dir.path());
    std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(cut("morvane", 1), here + "/");
    EXPECT_EQ(cut("morvane", 0), here);
    std::filesystem::current_path("/");
    EXPECT_EQ(cut("morvane", 1), "/");
    EXPECT_EQ(cut("morvane", 0), "/");
    std::filesystem::current_path(old);
}

TEST(MakeProfilePath, IniStandsBesideTheProgram) {
    EXPECT_EQ(profile_path("/opt/boot/morvane"), "/opt/boot/Morvane.INI");
    EXPECT_EQ(profile_path("/morvane"), "/Morvane.INI");
    EXPECT_EQ(profile_path("/a b/c\\d/morvane"), "/a b/c\\d/Morvane.INI");
}

TEST(MakeProfilePath, LongestPathThatFits) {
    // A directory of 244 characters with its slash and the 11 of the name make 255.
    std::string directory = "/" + std::string(242, 'd') + "/";
    ASSERT_EQ(directory.size(), 244u);
    bool ok = false;
    std::string result = profile_path(directory + "morvane", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, directory + "Morvane.INI");
    EXPECT_EQ(result.size(), 255u);
    // A long program name does not matter: only the directory is kept.
    ok = false;
    EXPECT_EQ(profile_path(directory + std::string(300, 'p'), &ok), directory + "Morvane.INI");
    EXPECT_TRUE(ok);
}

TEST(MakeProfilePath, TooLongIsRefusedNeverCut) {
    std::string directory = "/" + std::string(243, 'd') + "/"; // 245 characters
    bool ok = true;
    EXPECT_EQ(profile_path(directory + "morvane", &ok), "");
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(profile_path("/" + std::string(5000, 'd') + "/morvane", &ok), "");
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(profile_path("", &ok), "");
    EXPECT_FALSE(ok);
}

// What a message names when the INI path does not fit: the directory whole, however long.
TEST(ProfileDirectory, IsTheDirectoryWholeWhateverItsLength) {
    struct {
        std::string full_path;
        bool found;
        std::string expected;
    } cases[] = {
        {"/opt/boot/morvane", true, "/opt/boot/"},
        {"/morvane", true, "/"},
        {"/" + std::string(243, 'd') + "/morvane", true, "/" + std::string(243, 'd') + "/"},
        {"/" + std::string(3000, 'd') + "/morvane", true, "/" + std::string(3000, 'd') + "/"},
        {"/" + std::string(5000, 'd') + "/morvane", false, ""}, // beyond any system path
        {"", false, ""},
    };
    for (const auto& c : cases) {
        char directory[FULL_PATH_SIZE];
        std::memset(directory, 'z', sizeof directory);
        EXPECT_EQ(profile_directory(directory, c.full_path.c_str()), c.found) << c.full_path;
        EXPECT_EQ(directory, c.expected) << c.full_path.size();
    }
}

// Both programs find the INI file this way: its path, or why there is none, with the
// directory a message names whole.
TEST(FindIniBeside, GivesThePathOrWhyNotWithTheDirectory) {
    std::string long_directory = "/" + std::string(300, 'd') + "/";
    struct {
        std::string full_path;
        IniBeside found;
        std::string ini_path;
        std::string directory;
    } cases[] = {
        {"/opt/boot/morvane", INI_BESIDE_FOUND, "/opt/boot/Morvane.INI", "/opt/boot/"},
        {long_directory + "morvane", INI_BESIDE_TOO_LONG, "", long_directory},
        {"", INI_BESIDE_NO_DIRECTORY, "", ""},
    };
    for (const auto& c : cases) {
        char ini_path[PATH_SIZE];
        char directory[FULL_PATH_SIZE];
        std::memset(ini_path, 'z', sizeof ini_path);
        EXPECT_EQ(find_ini_beside(c.full_path.c_str(), ini_path, directory), c.found)
            << c.full_path;
        EXPECT_EQ(ini_path, c.ini_path) << c.full_path;
        EXPECT_EQ(directory, c.directory) << c.full_path;
    }
}

} // namespace
