// Waker and WaitList: how every vorn primitive suspends a coroutine until what
// it waits for may have happened.
//
// A waiting coroutine owns one Waker and registers it with each source it waits
// on; a source wakes every registered Waker whenever its state changes in a way
// that could make a waiter ready. A wake-up carries no data: the waiter looks
// again and takes what is there with a try-operation, so a wake-up that reaches
// a waiter who then takes something else loses nothing, and the item stays
// where the next waiter finds it.
//
// The Waker parks on an Asio steady timer. Waking moves the timer's expiry into
// the past, which cancels a pending wait and makes a wait that has not started
// yet complete at once, so a wake-up that comes before the wait is kept. The
// timer brings what Asio gives every pending operation: the continuation runs
// on the waiter's own executor (its strand, whichever thread woke it), the
// wait counts as outstanding work, per-operation cancellation works, and a
// context that shuts down destroys the suspended coroutine instead of leaking
// it. A deadline on the same timer lets one wait cover timer sources as well.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace vorn {

namespace asio = boost::asio;

// The monotonic clock of every runtime timer.
using SteadyClock = std::chrono::steady_clock;

class Waker {
public:
    explicit Waker(const asio::any_io_executor& executor);
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Ends the current wait, or the next one when nobody waits. Safe from any
    // thread; several wake-ups before a wait collapse into one.
    void wake();

    // Suspends until woken or until `deadline` (when given). Throws
    // operation_aborted when the awaiting coroutine is cancelled. May return
    // without any change: callers always look again.
    asio::awaitable<void> wait(std::optional<SteadyClock::time_point> deadline);

private:
    std::mutex m_mutex;
    bool m_woken = false;
    asio::steady_timer m_timer;
};

// The Wakers registered with one source. Not locked itself: the source guards
// it with its own mutex and wakes under that mutex, which is what keeps a
// registered Waker alive while it is woken.
class WaitList {
public:
    void add(Waker& waker) { m_wakers.push_back(&waker); }
    void remove(Waker& waker);
    void wake_all() const;
    bool empty() const { return m_wakers.empty(); }

private:
    std::vector<Waker*> m_wakers;
};

// Throws operation_aborted when cancellation of the awaiting coroutine was
// requested. Every waiting operation checks it before it takes anything, so an
// operation that was cancelled never consumes an item it cannot hand back.
asio::awaitable<void> throw_if_cancelled();

}  // namespace vorn
