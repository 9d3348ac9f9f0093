// Regular files, and the program's own path found along PATH and through /proc.
#include "base/files.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks which paths open_regular_file accepts and how a program name becomes a full path. The
// fixture gives each of its tests a temporary directory to fill. PATH and the current directory
// belong to the whole process, so the test that changes them puts them back itself.
class Files : public testing::Test {
  protected:
    TempDir temp_;
    // Initialised from temp_, so it has to stay declared after it.
    const std::string dir_ = temp_.path();
};

TEST_F(Files, OnlyRegularFilesOpen) {
    std::string file = dir_ + "/Morvane.INI";
    std::ofstream(file) << "Timeout=1\n";
    std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    std::FILE* opened = open_regular_file(file.c_str());
    ASSERT_NE(opened, nullptr);
    std::fclose(opened);
    EXPECT_EQ(open_regular_file(dir_.c_str()), nullptr);
    EXPECT_EQ(open_regular_file(fifo.c_str()), nullptr); // and it did not block
    EXPECT_EQ(open_regular_file("/dev/zero"), nullptr);
    EXPECT_EQ(open_regular_file((dir_ + "/missing").c_str()), nullptr);
    EXPECT_EQ(open_regular_file(""), nullptr);
}

TEST_F(Files, ProgramPathIsFoundAlongPathOrMadeAbsolute) {
    std::string program = dir_ + "/morvane";
    std::ofstream(program) << "#!/bin/sh\n";
    chmod(program.c_str(), 0755);
    std::string not_executable = dir_ + "/plain";
    std::ofstream(not_executable) << "x";

    char out[FULL_PATH_SIZE];
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The middle entry is empty: the search has to get past a missing directory and an empty entry
    // before it reaches dir_.
    setenv("PATH", ("/nonexistent::" + dir_).c_str(), 1);
    EXPECT_TRUE(resolve_program_path("morvane", out));
    EXPECT_EQ(std::string(out), program);
    EXPECT_FALSE(resolve_program_path("plain", out));
    EXPECT_FALSE(resolve_program_path("absent", out));
    setenv("PATH", old_path.c_str(), 1);

    std::string old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    EXPECT_TRUE(resolve_program_path("./morvane", out));
    // The "./" is gone from the result: it is the plain absolute path, the same as the one found
    // along PATH.
    EXPECT_EQ(std::string(out), program);
    std::filesystem::current_path(old_cwd);
    EXPECT_FALSE(resolve_program_path("", out));
}

TEST(ProgramPath, RunningProgramIsFoundWhateverTheCommandLineSaid) {
    char out[FULL_PATH_SIZE];
    ASSERT_TRUE(get_program_full_path("some-name-that-is-nowhere", out, sizeof out));
    // The name given exists nowhere, so only the running process itself can supply this path.
    EXPECT_EQ(std::filesystem::path(out), std::filesystem::canonical("/proc/self/exe"));
}

} // namespace
