/*
 * Checks the delay arithmetic with fixed jitter values, so results can be compared exactly, and
 * the random source only by its range and by neighbouring draws. The edge cases are the cap, very
 * large retry counts, the nanosecond carry and saturation at both duration types.
 */
#include "core/session/supervision/reconnect_backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorn {
namespace {

TEST(ReconnectDelay, DoublesUpToTheCapAndJitterScalesBetweenHalfAndAll) {
    struct Case {
        std::uint32_t attempt;
        std::uint64_t full_seconds;
    };
    // Retry 8 is the last below the cap; retry 9 would be 512 s. The rows 33 and UINT32_MAX take
    // the branch with the fixed factor.
    const std::vector<Case> table = {{0, 2},    {1, 2},    {2, 4},           {3, 8},   {4, 16},
                                     {5, 32},   {6, 64},   {7, 128},         {8, 256}, {9, 300},
                                     {10, 300}, {33, 300}, {UINT32_MAX, 300}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.attempt);
        EXPECT_EQ(reconnect_delay(kDefaultReconnectPolicy, c.attempt, 1.0),
                  (BackoffDuration{c.full_seconds, 0}));
        const BackoffDuration half = reconnect_delay(kDefaultReconnectPolicy, c.attempt, 0.0);
        // Doubling the half must give the full delay again; the extra term would restore the half
        // second of an odd number of seconds.
        EXPECT_EQ(half.seconds * 2 + (half.nanoseconds == 500'000'000 ? 1 : 0), c.full_seconds);
    }
}

TEST(ReconnectDelay, JitterOutsideTheRangeIsClamped) {
    EXPECT_EQ(reconnect_delay(kDefaultReconnectPolicy, 1, -3.0), (BackoffDuration{1, 0}));
    EXPECT_EQ(reconnect_delay(kDefaultReconnectPolicy, 1, 7.0), (BackoffDuration{2, 0}));
    // 2 s * (0.5 + 0.25) = 1.5 s.
    EXPECT_EQ(reconnect_delay(kDefaultReconnectPolicy, 1, 0.5), (BackoffDuration{1, 500'000'000}));
    EXPECT_EQ(reconnect_delay(kDefaultReconnectPolicy, 2, 0.97), (BackoffDuration{3, 940'000'000}));
}

TEST(ReconnectDelay, NanosecondsCarryAndOverflowSaturates) {
    const ReconnectPolicy fine{{0, 600'000'000}, kLongestBackoff};
    // Retry 3 multiplies by 4: 0.6 s becomes 2.4 s, so two whole seconds carry over.
    EXPECT_EQ(reconnect_delay(fine, 3, 1.0), (BackoffDuration{2, 400'000'000}));
    // 2^32 - 1 times a huge base overflows the seconds: the largest duration,
    // then halved by the smallest jitter.
    const ReconnectPolicy huge{{UINT64_MAX / 2, 0}, kLongestBackoff};
    EXPECT_EQ(reconnect_delay(huge, 40, 1.0), kLongestBackoff);
    const BackoffDuration halved = reconnect_delay(huge, 40, 0.0);
    // Only a lower bound, because the jitter step goes through a double, which cannot hold every
    // 64-bit count of seconds.
    EXPECT_GT(halved.seconds, UINT64_MAX / 4);
    // The cap compares seconds first, then nanoseconds.
    const ReconnectPolicy capped{{1, 0}, {2, 5}};
    // Exactly 2 s is shorter than the cap by 5 ns and stays; the next doubling to 4 s is cut to
    // the cap with its nanoseconds intact.
    EXPECT_EQ(reconnect_delay(capped, 2, 1.0), (BackoffDuration{2, 0}));
    EXPECT_EQ(reconnect_delay(capped, 3, 1.0), (BackoffDuration{2, 5}));
}

TEST(RandomFraction, DrawsDifferInRange) {
    double previous = random_fraction();
    for (int i = 0; i < 100; ++i) {
        const double next = random_fraction();
        EXPECT_GE(next, 0.0);
        EXPECT_LE(next, 1.0);
        // Compares each draw with the one before it, which would catch a key that does not
        // advance.
        EXPECT_NE(next, previous);
        previous = next;
    }
}

TEST(SteadyDelay, SaturatesForDelaysTheClockCannotHold) {
    EXPECT_EQ(to_steady({1, 500}), std::chrono::seconds(1) + std::chrono::nanoseconds(500));
    // The largest back-off is far beyond the steady clock's range, so it has to become the clock's
    // own maximum.
    EXPECT_EQ(to_steady(kLongestBackoff), std::chrono::steady_clock::duration::max());
}

}  // namespace
}  // namespace vorn
