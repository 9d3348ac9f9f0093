// Time: monotonic milliseconds and sleeping.
#include "base/clock.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

// Takes time from CLOCK_MONOTONIC, so setting the wall clock leaves these waits alone; DosSleep
// runs to an absolute deadline through signals, while pause_ms lets a signal cut it short.
long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int DosSleep(std::uint32_t milliseconds) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Sleeping 1500 ms from 0.7 s gives 1 s and 1200000000 ns, carried here to 2 s and 200000000
    // ns; a tv_nsec of a full second is invalid.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int result;
    do {
        result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (result == EINTR);
    return result;
}

void pause_ms(long milliseconds) {
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}
