/*
 * Computes the back-off in integers up to the cap and turns to floating point only for the jitter,
 * so the doubling cannot wrap around. The jitter comes in as a plain number, which lets a caller
 * fix it and get a repeatable delay. Random fractions are drawn separately, from a key pair kept
 * per thread, and the conversion to clock time saturates instead of overflowing.
 */
#include "core/session/supervision/reconnect_backoff.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace vorn {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

bool shorter(const BackoffDuration& a, const BackoffDuration& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
}

// base * factor on seconds and nanoseconds; the largest duration on overflow.
BackoffDuration scaled(const BackoffDuration& base, std::uint64_t factor) {
    // 128 bits hold both products in full, so overflow is detected rather than wrapped. For 0.6 s
    // times 4 the nanoseconds reach 2,400,000,000, which gives 2 s and 400,000,000 ns.
    const unsigned __int128 nanos = static_cast<unsigned __int128>(base.nanoseconds) * factor;
    const unsigned __int128 seconds =
        static_cast<unsigned __int128>(base.seconds) * factor + nanos / kNanosPerSecond;
    if (seconds > UINT64_MAX) {
        return kLongestBackoff;
    }
    return {static_cast<std::uint64_t>(seconds),
            static_cast<std::uint32_t>(nanos % kNanosPerSecond)};
}

// `bits` must lie between 1 and 63, since 0 would shift by the full width, which is undefined. The
// callers pass 13 to 32.
std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotate(v1, 13);
    v1 ^= v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate(v1, 17);
    v1 ^= v2;
    v2 = rotate(v2, 32);
}

// SipHash-1-3 of the empty input under the key (k0, k1).
std::uint64_t siphash13_empty(std::uint64_t k0, std::uint64_t k1) {
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
    // The final block of an empty input holds only its length, 0.
    const std::uint64_t block = 0;
    v3 ^= block;
    // One round for the block and three after the 0xff step are the 1 and the 3 in the name.
    sip_round(v0, v1, v2, v3);
    v0 ^= block;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) {
        sip_round(v0, v1, v2, v3);
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t random_word(std::random_device& device) {
    return (std::uint64_t{device()} << 32) | device();
}

}  // namespace

BackoffDuration reconnect_delay(const ReconnectPolicy& policy, std::uint32_t attempt,
                                double jitter) {
    const std::uint32_t n = attempt == 0 ? 0 : attempt - 1;
    // The factor stops doubling before the shift could reach the word's width: attempt 32 gives
    // 2^31, and from attempt 33 on it stays at 2^32 - 1.
    const std::uint64_t factor = n < 32 ? (std::uint64_t{1} << n) : UINT32_MAX;
    BackoffDuration delay = scaled(policy.base, factor);
    // Capped before the jitter, so long outages still spread out: with a 300 s cap the waits fall
    // between 150 s and 300 s.
    if (shorter(policy.cap, delay)) {
        delay = policy.cap;
    }
    // NaN counts as 0, like any value below the range.
    const double j = std::isnan(jitter) ? 0.0 : std::clamp(jitter, 0.0, 1.0);
    // Retry 2 of the default policy with jitter 0.97 gives 4 * 0.985 = 3.94, split below into 3 s
    // and 940,000,000 ns.
    const double seconds =
        (static_cast<double>(delay.seconds) + static_cast<double>(delay.nanoseconds) / 1e9) *
        (0.5 + 0.5 * j);
    const double whole = std::floor(seconds);
    // The bound is 2^64, from where the cast below would be undefined. The longest duration with
    // full jitter gets here, because its seconds round up to 2^64 as a double.
    if (whole >= 18446744073709551616.0) {
        return kLongestBackoff;
    }
    auto result_seconds = static_cast<std::uint64_t>(whole);
    auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole) * 1e9));
    // Rounding a fraction just below one can give a full 10^9, which has to carry to keep the
    // nanoseconds in range.
    if (nanos >= kNanosPerSecond) {
        nanos -= kNanosPerSecond;
        if (result_seconds == UINT64_MAX) {
            return kLongestBackoff;
        }
        ++result_seconds;
    }
    return {result_seconds, static_cast<std::uint32_t>(nanos)};
}

double random_fraction() {
    // Seeded once per thread from the system's entropy source.
    thread_local std::pair<std::uint64_t, std::uint64_t> keys = [] {
        std::random_device device;
        return std::pair{random_word(device), random_word(device)};
    }();
    const std::uint64_t hash = siphash13_empty(keys.first, keys.second);
    // Changing the key makes the next hash differ although the input stays empty. Hashes near the
    // top round to exactly 1.0 in the division, so the range includes 1.
    ++keys.first;
    return static_cast<double>(hash) / 18446744073709551616.0;
}

std::chrono::steady_clock::duration to_steady(BackoffDuration delay) {
    using Duration = std::chrono::steady_clock::duration;
    // One second is held back so that adding up to 999,999,999 ns cannot pass the clock's largest
    // duration.
    constexpr auto kMaxSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count() - 1;
    if (delay.seconds >= static_cast<std::uint64_t>(kMaxSeconds)) {
        return Duration::max();
    }
    return std::chrono::duration_cast<Duration>(
        std::chrono::seconds(static_cast<std::int64_t>(delay.seconds)) +
        std::chrono::nanoseconds(delay.nanoseconds));
}

}  // namespace vorn
