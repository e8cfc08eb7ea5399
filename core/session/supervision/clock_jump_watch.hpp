// The clock-jump watch: notices when the wall clock has run ahead of the
// monotonic clock that drives every timer by more than 30 s between two
// checks, as it does after the computer slept, so that the connection can
// probe its server at once or cut a back-off wait short instead of trusting
// timers that stood still.
#pragma once

#include <chrono>

#include "core/base/wall_clock.hpp"
#include "core/runtime/interval.hpp"

namespace vorn {

inline constexpr std::chrono::seconds kClockCheckPeriod{5};
// Forward corrections up to this much pass unnoticed.
inline constexpr std::chrono::seconds kClockJumpThreshold{30};

class ClockJumpWatch {
public:
    // Reads both clocks once; the first check is due at once. `period` is
    // shortened only by tests.
    explicit ClockJumpWatch(WallClock wall_clock, SteadyClock::duration period = kClockCheckPeriod);

    // Compares a reading with the previous one and re-bases on it. True when
    // the wall clock advanced more than the threshold beyond the monotonic
    // clock; a wall clock set back is never a jump.
    bool note_reading(std::chrono::system_clock::time_point now_wall,
                      SteadyClock::time_point now_instant);

    // Takes every check that has come due; true at the first one that shows
    // a jump (later checks stay due for the next call).
    bool check_due();

    // Select source: completes when a check shows a jump. It may be dropped
    // and started again at any time; the watch keeps what it learnt.
    struct Source {
        using value_type = std::monostate;
        ClockJumpWatch* owner;

        std::optional<value_type> try_take() {
            if (owner->check_due()) {
                return value_type{};
            }
            return std::nullopt;
        }
        void watch(Waker&) const {}
        void unwatch(Waker&) const {}
        std::optional<SteadyClock::time_point> deadline() const { return owner->m_tick.next_due(); }
    };

private:
    WallClock m_wall_clock;
    Interval m_tick;
    std::chrono::system_clock::time_point m_last_wall;
    SteadyClock::time_point m_last_instant;
};

inline ClockJumpWatch::Source clock_jumped(ClockJumpWatch& watch) {
    return ClockJumpWatch::Source{&watch};
}

// Completes when the watch sees a jump.
asio::awaitable<void> poll_clock_jump(ClockJumpWatch& watch);

}  // namespace vorn
