// Time: the monotonic clock every wait counts by, and sleeping.
//
// The mechanisms room: plain system services. It includes nothing of the project's own, so
// that every other room may use it. The sleep keeps its platform name and its 0 for success;
// the rest follow the project's convention (bool for success, the reason through an
// out-parameter or a named enum).
#pragma once

#include <cstdint>

// Monotonic milliseconds: the clock of the countdown and of every wait.
long now_ms();
// Sleeps `milliseconds` by the monotonic clock, signals or not. Returns 0.
int DosSleep(std::uint32_t milliseconds);
// How long a wait that looks again and again for something to happen pauses between looks.
constexpr long SHORT_PAUSE_MS = 10;
// Sleeps `milliseconds` at most: a signal ends the pause early, for the caller to look again.
void pause_ms(long milliseconds);
