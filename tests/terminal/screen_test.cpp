// The screen routines where standard input and output are no terminal.
#include "terminal/terminal.h"

#include "ending_signal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Row and column start at 7 and 9, so a failed VioGetCurPos that still wrote to its outputs would
// show.
TEST(Screen, VideoCallsFailWithoutATerminal) {
    // The death test's child swaps descriptors 0 and 1 for /dev/null, which leaves the test
    // runner's own in place; exit status 0 carries the verdict back.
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

} // namespace
