// Interval: a periodic timer whose first tick is due at once.
//
// Ticks are due at first, first + period, first + 2 * period, ... . A tick that
// falls behind (the task was busy, the machine slow) is not skipped: the late
// ticks are delivered one after the other as soon as they are asked for, each
// carrying the instant it was due. An Interval belongs to one task; it holds
// only the next due instant, so an abandoned wait for a tick loses nothing.
#pragma once

#include <optional>

#include "core/runtime/select.hpp"

namespace vorn {

class Interval {
public:
    // `period` must be positive; the first tick is due at `first`.
    explicit Interval(SteadyClock::duration period,
                      SteadyClock::time_point first = SteadyClock::now());

    // The due instant of the next tick, taken when it has come.
    std::optional<SteadyClock::time_point> try_tick();

    // Waits until the next tick is due and takes it.
    asio::awaitable<SteadyClock::time_point> tick();

    SteadyClock::time_point next_due() const { return m_next; }
    SteadyClock::duration period() const { return m_period; }

    // Select source: the next tick.
    struct Source {
        using value_type = SteadyClock::time_point;
        Interval* interval;

        std::optional<value_type> try_take() { return interval->try_tick(); }
        void watch(Waker&) const {}
        void unwatch(Waker&) const {}
        std::optional<SteadyClock::time_point> deadline() const { return interval->m_next; }
    };

private:
    SteadyClock::duration m_period;
    SteadyClock::time_point m_next;
};

inline Interval::Source ticked(Interval& interval) {
    return Interval::Source{&interval};
}

}  // namespace vorn
