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
// Every hand-off between two coroutines parks one of them, so parking and
// waking must cost no more than a lock and a post. A wait without a deadline
// therefore keeps its completion handler in the Waker itself, and a wake-up
// takes it out and queues it on the handler's own executor (its strand,
// whichever thread woke it). An Asio timer for each wait would take the
// reactor's lock and reprogram the kernel's timer on every park and every
// wake. The handler is deferred rather than posted: whoever wakes is most
// often a coroutine of the same pool that is about to park or finish, so the
// woken one runs next on that thread instead of a sleeping worker being
// signalled for every hand-off. A wake-up that comes before the wait is kept,
// so the next wait completes at once.
//
// The parked handler still gets what Asio gives every pending operation: it
// counts as outstanding work, so the context does not run out of work under a
// suspended coroutine; per-operation cancellation completes it; and a context
// that shuts down destroys it (see Waker::Service in waker.cpp) instead of
// leaking the suspended coroutine. Only a wait with a deadline, which lets one
// wait cover timer sources as well, needs a timer; it is made on first use.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace vorn {

namespace asio = boost::asio;

// The monotonic clock of every runtime timer.
using SteadyClock = std::chrono::steady_clock;

class Waker {
public:
    explicit Waker(const asio::any_io_executor& executor);
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Ends the current wait, or the next one when nobody waits. Safe from any
    // thread; several wake-ups before a wait collapse into one.
    void wake();

    // Suspends until woken or until `deadline` (when given). Throws
    // operation_aborted when the awaiting coroutine is cancelled. May return
    // without any change: callers always look again.
    asio::awaitable<void> wait(std::optional<SteadyClock::time_point> deadline);

    // The completion handler of a parked wait, whatever its type (waker.cpp).
    class Parked;
    // Keeps the parked handlers of one execution context (waker.cpp).
    class Service;

private:
    friend class Service;
    struct CancelParked;

    // Both give the awaitable of the wait itself, with no coroutine frame of
    // their own.
    asio::awaitable<void> park();
    asio::awaitable<std::tuple<boost::system::error_code>> wait_until(
        SteadyClock::time_point deadline);
    // Takes the parked handler out, if any; called with m_mutex held.
    std::unique_ptr<Parked> take_parked();
    // Completes a parked wait whose coroutine was cancelled.
    void cancel_parked();

    std::mutex m_mutex;
    bool m_woken = false;
    asio::any_io_executor m_executor;
    std::unique_ptr<Parked> m_parked;
    std::optional<asio::steady_timer> m_timer;
    bool m_timer_waiting = false;
    // The Service's list of Wakers with a parked handler, guarded by its lock.
    Waker* m_previous = nullptr;
    Waker* m_next = nullptr;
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
