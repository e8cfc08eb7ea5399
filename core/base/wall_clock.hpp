// The wall clock, injectable so that tests can name backups, expire history
// and stamp lines at times of their choosing.
//
// Backup names use nanoseconds since 1970 and the retention purge whole
// seconds; both refuse a clock that reads a time before 1970.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vorn {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Reads std::chrono::system_clock.
WallClock system_wall_clock();

// The clock in milliseconds since 1970, rounded down; 0 before 1970.
std::int64_t wall_time_ms(const WallClock& clock);

}  // namespace vorn
