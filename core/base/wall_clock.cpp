// The real wall clock behind WallClock.
#include "core/base/wall_clock.hpp"

namespace vorn {

WallClock system_wall_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

std::int64_t wall_time_ms(const WallClock& clock) {
    // The system clock counts in nanoseconds in 64 bits, so its milliseconds
    // always fit.
    const auto since_epoch =
        std::chrono::floor<std::chrono::milliseconds>(clock().time_since_epoch());
    return since_epoch.count() < 0 ? 0 : since_epoch.count();
}

}  // namespace vorn
