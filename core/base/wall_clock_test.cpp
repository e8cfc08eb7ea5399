// The wall clock in milliseconds since 1970.
#include "core/base/wall_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace vorn {
namespace {

TEST(WallClockTest, WallTimeInMilliseconds) {
    using std::chrono::nanoseconds;
    using std::chrono::system_clock;
    const auto at = [](std::int64_t ns) {
        return [ns] { return system_clock::time_point(nanoseconds(ns)); };
    };
    // The trailing 999'999 ns are cut off rather than rounded up, so the result ends in 123 and
    // not 124.
    EXPECT_EQ(wall_time_ms(at(1'700'000'000'123'999'999)), 1'700'000'000'123);
    EXPECT_EQ(wall_time_ms(at(999'999)), 0);
    // Rounding down turns -1 ns into -1 ms, which the clamp at zero then lifts to 0.
    EXPECT_EQ(wall_time_ms(at(-1)), 0);
    EXPECT_EQ(wall_time_ms(at(-5'000'000'000)), 0);
}

}  // namespace
}  // namespace vorn
