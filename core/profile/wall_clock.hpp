// The wall clock of the profile store, injectable so that tests can name
// backups and expire history at times of their choosing.
//
// Backup names use nanoseconds since 1970 and the retention purge whole
// seconds; both refuse a clock that reads a time before 1970.
#pragma once

#include <chrono>
#include <functional>

namespace vorn {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Reads std::chrono::system_clock.
WallClock system_wall_clock();

}  // namespace vorn
