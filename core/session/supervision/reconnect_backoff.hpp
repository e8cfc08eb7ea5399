// The wait before a lost connection is tried again: it doubles with each
// consecutive retry up to a cap and is then scaled by a random factor between
// one half and one, so that many clients dropped by one server do not all
// come back in the same instant.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorn {

// A duration as whole seconds and nanoseconds, wide enough that no policy
// and no retry count can overflow it silently.
struct BackoffDuration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 10^9

    friend bool operator==(const BackoffDuration&, const BackoffDuration&) = default;
};

// The largest duration: 2^64 - 1 s and 999,999,999 ns.
inline constexpr BackoffDuration kLongestBackoff{UINT64_MAX, 999'999'999};

struct ReconnectPolicy {
    BackoffDuration base;  // the first retry's delay before jitter
    BackoffDuration cap;   // the bound of the delay before jitter
};

// What every connect flow passes: 2 s doubling up to 300 s.
inline constexpr ReconnectPolicy kDefaultReconnectPolicy{{2, 0}, {300, 0}};

// The delay before retry `attempt` (1 for the first retry after a loss; 0
// counts as 1). `jitter` is clamped to [0, 1] and scales the capped delay by
// 0.5 + 0.5 * jitter.
BackoffDuration reconnect_delay(const ReconnectPolicy& policy, std::uint32_t attempt,
                                double jitter);

// A fresh number in [0, 1], different on every call of one thread.
double random_fraction();

// The delay as a steady-clock duration, saturating at the largest one.
std::chrono::steady_clock::duration to_steady(BackoffDuration delay);

}  // namespace vorn
