// Waker and WaitList (see waker.hpp): the one place where a coroutine of the
// runtime parks, kept out of the headers so the Asio timer machinery is
// compiled once.
#include "core/runtime/waker.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace vorn {

namespace {

// Any instant before now: a timer set to it completes at once. The clock's own
// epoch avoids the overflow that time_point::min() invites in timer arithmetic.
constexpr SteadyClock::time_point kAlreadyExpired{};

}  // namespace

Waker::Waker(const asio::any_io_executor& executor) : m_timer(executor) {}

void Waker::wake() {
    std::lock_guard lock(m_mutex);
    if (m_woken) {
        return;
    }
    m_woken = true;
    m_timer.expires_at(kAlreadyExpired);
}

asio::awaitable<void> Waker::wait(std::optional<SteadyClock::time_point> deadline) {
    co_await throw_if_cancelled();
    {
        std::lock_guard lock(m_mutex);
        if (m_woken) {
            m_woken = false;
            co_return;
        }
    }
    const auto expiry = deadline.value_or(SteadyClock::time_point::max());
    // The timer is started under the mutex so that wake() on another thread
    // never touches it at the same moment.
    auto start = [this](auto handler, SteadyClock::time_point at) {
        std::lock_guard lock(m_mutex);
        m_timer.expires_at(m_woken ? kAlreadyExpired : at);
        m_timer.async_wait(std::move(handler));
    };
    // The error code only says whether the timer was moved; the state is looked
    // at again either way.
    auto token = asio::as_tuple(asio::use_awaitable);
    co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(start, token,
                                                                                    expiry);
    {
        std::lock_guard lock(m_mutex);
        m_woken = false;
    }
    co_await throw_if_cancelled();
}

void WaitList::remove(Waker& waker) {
    const auto found = std::find(m_wakers.begin(), m_wakers.end(), &waker);
    if (found != m_wakers.end()) {
        *found = m_wakers.back();
        m_wakers.pop_back();
    }
}

void WaitList::wake_all() const {
    for (Waker* waker : m_wakers) {
        waker->wake();
    }
}

asio::awaitable<void> throw_if_cancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
}

}  // namespace vorn
