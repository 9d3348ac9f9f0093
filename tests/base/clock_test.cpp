// Sleeping by the monotonic clock.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Checks that DosSleep(100) lasts at least 100 milliseconds and less than a second, measured on
// the steady clock.
TEST(Sleep, SleepsTheWholeTime) {
    auto start = std::chrono::steady_clock::now();
    DosSleep(100);
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(100));
    EXPECT_LT(slept, std::chrono::milliseconds(1000));
}

} // namespace
