/*
 * Checks when Interval ticks come due, using chosen start instants for the exact cases and a short
 * real wait for the timed one. The coroutine tests run on a plain io_context in the test's own
 * thread, so run() has to come before get() on the future.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/runtime/interval.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(Interval, TheFirstTickIsDueAtOnce) {
    asio::io_context context;
    const auto start = SteadyClock::now();
    Interval interval(1h, start);
    auto future = asio::co_spawn(context, interval.tick(), asio::use_future);
    context.run();
    EXPECT_EQ(future.get(), start);
    EXPECT_EQ(interval.next_due(), start + 1h);
    EXPECT_EQ(interval.try_tick(), std::nullopt);
}

TEST(Interval, LateTicksAreDeliveredOneAfterTheOtherNoneSkipped) {
    // Ticks were due 5h 1min, 4h 1min and so on down to 1min ago, which makes six; the next is 59
    // minutes away and ends the loop.
    const auto first = SteadyClock::now() - 5h - 1min;
    Interval interval(1h, first);
    std::vector<SteadyClock::time_point> ticks;
    while (auto due = interval.try_tick()) {
        ticks.push_back(*due);
    }
    ASSERT_EQ(ticks.size(), 6u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i], first + i * 1h);
    }
}

TEST(Interval, ALaterTickIsWaitedForAndNeverEarly) {
    asio::io_context context;
    Interval interval(15ms);
    auto task = [](Interval& interval) -> asio::awaitable<void> {
        const auto first = co_await interval.tick();
        const auto second = co_await interval.tick();
        // Measured between due instants, so a slow machine cannot break the equality.
        EXPECT_EQ(second, first + 15ms);
        EXPECT_GE(SteadyClock::now(), second);
    };
    auto future = asio::co_spawn(context, task(interval), asio::use_future);
    context.run();
    future.get();
}

TEST(Interval, APeriodOfZeroIsFatal) {
    EXPECT_THROW(Interval(SteadyClock::duration::zero()), FatalError);
}

}  // namespace
}  // namespace vorn
