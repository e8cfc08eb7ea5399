// Interval (see interval.hpp).
#include "core/runtime/interval.hpp"

#include "core/base/fatal_error.hpp"

namespace vorn {

// Keeps a periodic timer as a single due instant, which try_tick() hands out once the clock
// reaches it and tick() awaits through take_one.
Interval::Interval(SteadyClock::duration period, SteadyClock::time_point first)
    : m_period(period), m_next(first) {
    if (period <= SteadyClock::duration::zero()) {
        throw FatalError("interval period must be positive");
    }
}

std::optional<SteadyClock::time_point> Interval::try_tick() {
    if (SteadyClock::now() < m_next) {
        return std::nullopt;
    }
    const auto due = m_next;
    // Stepping from the due instant, not from now, keeps lateness from shifting later ticks.
    m_next += m_period;
    return due;
}

asio::awaitable<SteadyClock::time_point> Interval::tick() {
    co_return co_await take_one(Source{this});
}

}  // namespace vorn
