/*
 * Checks the jump rule with a wall clock that moves only when a test advances it. Two tests feed
 * readings straight into note_reading, so their monotonic times are exact and nothing waits. The
 * last one runs the real ticks on a runtime and waits for the jump to be reported.
 */
#include "core/session/supervision/clock_jump_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;

// A wall clock that reads whatever the test set last.
struct SetClock {
    // Shared so that the function returned by clock() reads the same counter: advancing the
    // SetClock later also moves the clock already given to the watch.
    std::shared_ptr<std::atomic<std::int64_t>> ns =
        std::make_shared<std::atomic<std::int64_t>>(1'700'000'000'000'000'000);

    WallClock clock() const {
        return [ns = ns] { return WallTime(std::chrono::nanoseconds(ns->load())); };
    }
    void advance(std::chrono::nanoseconds by) { *ns += by.count(); }
    WallTime now() const { return WallTime(std::chrono::nanoseconds(ns->load())); }
};

TEST(ClockJumpWatch, OnlyAForwardStepBeyondTheThresholdCounts) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds wall;
        std::chrono::nanoseconds mono;
        bool jump;
    };
    const Case cases[] = {
        {"31 s forward", 31s, 0s, true},
        {"exactly 30 s forward", 30s, 0s, false},
        {"30 s and 1 ns forward", 30s + 1ns, 0s, true},
        {"ordinary tick", 5s, 5s, false},
        {"an hour asleep", 3600s, 0s, true},
        {"35 s with 5 s of timers", 35s, 5s, false},
        {"set back", -3600s, 5s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetClock wall;
        ClockJumpWatch watch(wall.clock(), 1h);
        const auto start = SteadyClock::now();
        // Sets the base to exactly `start`; the constructor took its own monotonic reading a
        // little earlier, which would blur the cases that sit right at the threshold.
        EXPECT_TRUE(watch.note_reading(wall.now(), start) == false);
        wall.advance(c.wall);
        EXPECT_EQ(watch.note_reading(wall.now(), start + c.mono), c.jump);
    }
}

TEST(ClockJumpWatch, RebasesAfterAJumpAndAfterASetBack) {
    SetClock wall;
    ClockJumpWatch watch(wall.clock(), 1h);
    const auto start = SteadyClock::now();
    ASSERT_FALSE(watch.note_reading(wall.now(), start));
    wall.advance(-100s);
    EXPECT_FALSE(watch.note_reading(wall.now(), start + 1s));
    // The next comparison starts from the set-back reading.
    wall.advance(20s);
    // Measured from the set-back reading, 20 s of wall time against 1 s of timers stays below 31
    // s.
    EXPECT_FALSE(watch.note_reading(wall.now(), start + 2s));
    wall.advance(40s);
    // The wall clock gained 40 s with no monotonic time, so 40 > 0 + 30 holds. It is still 40 s
    // behind its starting value, so this passes only if the set-back reading became the base.
    EXPECT_TRUE(watch.note_reading(wall.now(), start + 2s));
    // Already re-based: the same reading again shows nothing.
    EXPECT_FALSE(watch.note_reading(wall.now(), start + 2s));
}

TEST(ClockJumpWatch, TheFirstCheckAtOnceSeesNothingThenAJumpWithinOnePeriod) {
    Runtime runtime(RuntimeOptions{1, 1});
    SetClock wall;
    ClockJumpWatch watch(wall.clock(), 20ms);
    // Uses up the tick that is due at once, so the advance below is seen by a later tick, about 20
    // ms on.
    EXPECT_FALSE(watch.check_due());  // the first check, due at once
    wall.advance(31s);
    const auto before = SteadyClock::now();
    test::run_to_end(runtime.executor(), poll_clock_jump(watch));
    EXPECT_LT(SteadyClock::now() - before, 5s);  // a hang guard, not a timing goal
    // The reading that showed the jump is the new base, so even a tick that has come due by now
    // finds nothing.
    EXPECT_FALSE(watch.check_due());
}

}  // namespace
}  // namespace vorn
