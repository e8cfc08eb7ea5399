// Processor time read from the kernel's clocks, for the benches that report
// what their work cost beside how long it took.
#pragma once

#include <time.h>

namespace vorn::bench {

inline double cpu_clock_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The calling thread's processor time so far, in seconds.
inline double thread_cpu_seconds() {
    return cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID);
}

// The whole process's processor time so far, in seconds.
inline double process_cpu_seconds() {
    return cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

}  // namespace vorn::bench
