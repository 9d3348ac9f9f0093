#include "base/clock.h"
#include "base/files.h"
#include "command/command.h"
#include "consoles/consoles.h"
#include "consoles/kernel_log.h"
#include "menu/way_out.h"
#include "terminal/key_decode.h"
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Puts a pipe in the place of standard input for one test, so the key routines read
// what the test writes.
class PipedInput : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = dup(0);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        dup2(ends[0], 0);
        close(ends[0]);
        writer_ = ends[1];
    }
    void TearDown() override {
        // Take what a test left queued so the next one starts clean.
        type("#");
        while (key_read() != '#') {
        }
        close(writer_);
        dup2(saved_, 0);
        close(saved_);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<int> read_codes(int count) {
        std::vector<int> codes;
        for (int i = 0; i < count; ++i) {
            codes.push_back(key_read());
        }
        return codes;
    }
    int saved_ = -1;
    int writer_ = -1;
};

TEST_F(PipedInput, KeyTestNeverWaitsAndReportsWaitingKeys) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(key_test());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    type("5");
    EXPECT_TRUE(key_test());
    EXPECT_EQ(key_read(), '5');
    EXPECT_FALSE(key_test());
}

TEST_F(PipedInput, KeysComeOutInOrderWithExtendedKeysAsTwoCodes) {
    type("7\x1b[A"
         "8\x1b[15~");
    EXPECT_EQ(read_codes(6), (std::vector<int>{'7', KEY_LEAD_EXTENDED, 72, '8', 0, 63}));
}

TEST_F(PipedInput, ExtendedKeyHoldsItsScanCodeForTheNextTest) {
    type("\x1b[B");
    ASSERT_TRUE(key_test());
    EXPECT_EQ(key_read(), KEY_LEAD_EXTENDED);
    EXPECT_TRUE(key_test());
    EXPECT_EQ(key_read(), 80);
}

// No cursor position request went unanswered here, so nothing is awaited: a sequence
// shaped like an answer is a key (xterm's Shift+F3, or one we do not know).
TEST_F(PipedInput, ReportShapedSequenceIsAKeyWhenNoAnswerIsAwaited) {
    type("\x1b[1;2R"
         "\x1b[12;40R"
         "4");
    EXPECT_EQ(read_codes(4), (std::vector<int>{KEY_LEAD_FUNCTION, 61, KEY_UNKNOWN, '4'}));
}

TEST_F(PipedInput, LoneEscapeIsDecidedOnlyAfterTheDelay) {
    type("\x1b");
    // Just arrived: it may be the start of a sequence, so no key yet.
    EXPECT_FALSE(key_test());
    usleep(150 * 1000);
    EXPECT_TRUE(key_test());
    EXPECT_EQ(key_read(), KEY_ESCAPE);
}

TEST_F(PipedInput, SequenceSplitOverASlowLineIsOneKey) {
    type("\x1b[");
    EXPECT_FALSE(key_test());
    usleep(30 * 1000);
    type("A");
    EXPECT_TRUE(key_test());
    EXPECT_EQ(read_codes(2), (std::vector<int>{KEY_LEAD_EXTENDED, 72}));
}

TEST_F(PipedInput, KeyReadWaitsOutTheEscapeDelay) {
    type("\x1b");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(key_read(), KEY_ESCAPE);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(80));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(KeyInput, EndOfInputIsNoKeyAndMinusOneWithoutWaiting) {
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0) {
                std::exit(2);
            }
            dup2(ends[0], 0);
            if (write(ends[1], "9", 1) != 1) {
                std::exit(2);
            }
            close(ends[1]);
            bool ok = key_read() == '9' && !key_test() && key_read() == -1 && key_read() == -1 &&
                      !key_test();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KeyInput, ClosedInputIsNoKey) {
    EXPECT_EXIT(
        {
            close(0);
            std::exit(!key_test() && key_read() == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// On a terminal that turns Enter into a line feed (as most are set), Enter still reads as 13.
TEST(KeyInput, EnterOnATerminalReadsAsCarriageReturn) {
    EXPECT_EXIT(
        {
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                std::exit(2);
            }
            int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
            struct termios mode;
            if (terminal < 0 || tcgetattr(terminal, &mode) != 0 || !(mode.c_iflag & ICRNL)) {
                std::exit(3);
            }
            dup2(terminal, 0);
            console_init(on_ending_signal);
            if (write(master, "\r7", 2) != 2) {
                std::exit(4);
            }
            bool ok = key_read() == 13 && key_read() == '7';
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Sleep, SleepsTheWholeTime) {
    auto start = std::chrono::steady_clock::now();
    DosSleep(100);
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(100));
    EXPECT_LT(slept, std::chrono::milliseconds(1000));
}

TEST(Screen, VideoCallsFailWithoutATerminal) {
    EXPECT_EXIT(
        {
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            console_init(on_ending_signal);
            std::uint16_t row = 7;
            std::uint16_t column = 9;
            bool ok = VioGetCurPos(&row, &column, 0) != 0 && row == 7 && column == 9 &&
                      VioSetCurPos(1, 1, 0) != 0 && VioWrtCharStr("x", 1, 0, 0, 0) != 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

class Files : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/morvane-console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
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
    setenv("PATH", ("/nonexistent::" + dir_).c_str(), 1);
    EXPECT_TRUE(resolve_program_path("morvane", out));
    EXPECT_EQ(std::string(out), program);
    EXPECT_FALSE(resolve_program_path("plain", out));
    EXPECT_FALSE(resolve_program_path("absent", out));
    setenv("PATH", old_path.c_str(), 1);

    std::string old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    EXPECT_TRUE(resolve_program_path("./morvane", out));
    EXPECT_EQ(std::string(out), program);
    std::filesystem::current_path(old_cwd);
    EXPECT_FALSE(resolve_program_path("", out));
}

TEST(ProgramPath, RunningProgramIsFoundWhateverTheCommandLineSaid) {
    char out[FULL_PATH_SIZE];
    ASSERT_TRUE(get_program_full_path("some-name-that-is-nowhere", out, sizeof out));
    EXPECT_EQ(std::filesystem::path(out), std::filesystem::canonical("/proc/self/exe"));
}

} // namespace
