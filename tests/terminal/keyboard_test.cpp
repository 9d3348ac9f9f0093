// The keyboard, read from a pipe and from a terminal: keys in order, a sequence decided
// once its delay is out, and the end of input.
#include "terminal/key_decode.h"
#include "terminal/terminal.h"

#include "ending_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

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

} // namespace
