/*
 * Compares how far the wall clock and the monotonic clock moved since the last reading, taking one
 * reading for each due tick until one shows a jump.
 */
#include "core/session/supervision/clock_jump_watch.hpp"

#include <utility>

namespace vorn {

// The first wall reading goes through `m_wall_clock`, so that member must stay declared before
// `m_last_wall`.
ClockJumpWatch::ClockJumpWatch(WallClock wall_clock, SteadyClock::duration period)
    : m_wall_clock(std::move(wall_clock)),
      m_tick(period),
      m_last_wall(m_wall_clock()),
      m_last_instant(SteadyClock::now()) {}

bool ClockJumpWatch::note_reading(std::chrono::system_clock::time_point now_wall,
                                  SteadyClock::time_point now_instant) {
    // Re-basing on the earlier time matters: with the old base, a later jump would stay hidden
    // until the wall clock had caught up.
    if (now_wall < m_last_wall) {
        m_last_wall = now_wall;
        m_last_instant = now_instant;
        return false;
    }
    const auto wall_elapsed = now_wall - m_last_wall;
    const auto mono_elapsed =
        now_instant > m_last_instant ? now_instant - m_last_instant : SteadyClock::duration::zero();
    m_last_wall = now_wall;
    m_last_instant = now_instant;
    // With 35 s of wall time and 5 s of timers, 35 > 5 + 30 is false, so a lead of exactly the
    // threshold is no jump.
    return wall_elapsed > mono_elapsed + kClockJumpThreshold;
}

bool ClockJumpWatch::check_due() {
    while (m_tick.try_tick()) {
        if (note_reading(m_wall_clock(), SteadyClock::now())) {
            return true;
        }
    }
    return false;
}

asio::awaitable<void> poll_clock_jump(ClockJumpWatch& watch) {
    co_await take_one(clock_jumped(watch));
}

}  // namespace vorn
