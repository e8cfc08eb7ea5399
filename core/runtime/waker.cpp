// Waker and WaitList (see waker.hpp): the one place where a coroutine of the
// runtime parks, kept out of the headers so the Asio machinery is compiled
// once.
#include "core/runtime/waker.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <thread>
#include <utility>

namespace vorn {

namespace {

// Any instant before now: a timer set to it completes at once. The clock's own
// epoch avoids the overflow that time_point::min() invites in timer arithmetic.
constexpr SteadyClock::time_point kAlreadyExpired{};

}  // namespace

class Waker::Parked {
public:
    explicit Parked(Service& service) : m_service(service) {}
    virtual ~Parked() = default;
    Parked(const Parked&) = delete;
    Parked& operator=(const Parked&) = delete;

    Service& service() const { return m_service; }

    // Queues the handler on its own executor, as a continuation of what the
    // calling thread does now (see waker.hpp); called once, with no lock
    // held, because the handler may run on another thread before this
    // returns.
    virtual void queue() = 0;

private:
    Service& m_service;
};

// One per execution context, like the services that own Asio's own pending
// operations: when the context shuts down, the handlers still parked must be
// destroyed with it, and each one holds the last reference to a suspended
// coroutine frame.
//
// Lock order: a Waker's mutex, then the service's. The shutdown, which runs
// the other way round, only tries the Waker's and comes back for the ones it
// could not have.
class Waker::Service final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit Service(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    // Links `waker` as holding `parked`, unless the context has shut down, in
    // which case `parked` comes back to be destroyed. Called with the Waker's
    // mutex held.
    std::unique_ptr<Parked> link(Waker& waker, std::unique_ptr<Parked> parked) {
        std::lock_guard lock(m_mutex);
        if (m_shut_down) {
            return parked;
        }
        waker.m_parked = std::move(parked);
        waker.m_previous = nullptr;
        waker.m_next = m_first;
        if (m_first != nullptr) {
            m_first->m_previous = &waker;
        }
        m_first = &waker;
        return nullptr;
    }

    // Called with the Waker's mutex held.
    std::unique_ptr<Parked> unlink(Waker& waker) {
        std::lock_guard lock(m_mutex);
        return unlink_locked(waker);
    }

private:
    void shutdown() override {
        for (;;) {
            std::vector<std::unique_ptr<Parked>> taken;
            bool left = false;
            {
                std::lock_guard lock(m_mutex);
                m_shut_down = true;
                for (Waker* waker = m_first; waker != nullptr;) {
                    Waker* next = waker->m_next;
                    std::unique_lock waker_lock(waker->m_mutex, std::try_to_lock);
                    if (waker_lock) {
                        taken.push_back(unlink_locked(*waker));
                    }
                    waker = next;
                }
                left = m_first != nullptr;
            }
            // Destroying a coroutine runs its destructors, which may wake or
            // destroy Wakers of this context: no lock may be held.
            taken.clear();
            if (!left) {
                return;
            }
            std::this_thread::yield();
        }
    }

    std::unique_ptr<Parked> unlink_locked(Waker& waker) {
        if (waker.m_previous != nullptr) {
            waker.m_previous->m_next = waker.m_next;
        } else {
            m_first = waker.m_next;
        }
        if (waker.m_next != nullptr) {
            waker.m_next->m_previous = waker.m_previous;
        }
        waker.m_previous = nullptr;
        waker.m_next = nullptr;
        return std::move(waker.m_parked);
    }

    std::mutex m_mutex;
    bool m_shut_down = false;
    Waker* m_first = nullptr;
};

// Sits in the waiter's cancellation slot while its handler is parked.
struct Waker::CancelParked {
    Waker* waker;

    void operator()(asio::cancellation_type type) const {
        if (type != asio::cancellation_type::none) {
            waker->cancel_parked();
        }
    }
};

namespace {

template <class Handler>
class ParkedHandler final : public Waker::Parked {
public:
    ParkedHandler(Waker::Service& service, Handler handler, asio::any_io_executor work)
        : Parked(service), m_handler(std::move(handler)), m_work(std::move(work)) {}

    void queue() override {
        asio::defer(m_work, [handler = std::move(m_handler)]() mutable {
            // On the waiter's executor, where its cancellation is emitted: the
            // slot still points at the Waker, which may not outlive this wait.
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)();
        });
    }

private:
    Handler m_handler;
    // Keeps the context running while the coroutine is parked.
    asio::any_io_executor m_work;
};

}  // namespace

Waker::Waker(const asio::any_io_executor& executor) : m_executor(executor) {}

// A Waker that goes while a wait is parked on it takes the waiting coroutine
// with it: nothing could wake that coroutine any more.
Waker::~Waker() {
    std::unique_ptr<Parked> parked;
    {
        std::lock_guard lock(m_mutex);
        parked = take_parked();
    }
}

std::unique_ptr<Waker::Parked> Waker::take_parked() {
    if (!m_parked) {
        return nullptr;
    }
    return m_parked->service().unlink(*this);
}

void Waker::wake() {
    std::unique_ptr<Parked> parked;
    {
        std::lock_guard lock(m_mutex);
        if (m_woken) {
            return;
        }
        m_woken = true;
        parked = take_parked();
        if (!parked && m_timer_waiting) {
            m_timer->expires_at(kAlreadyExpired);
        }
    }
    if (parked) {
        parked->queue();
    }
}

void Waker::cancel_parked() {
    std::unique_ptr<Parked> parked;
    {
        std::lock_guard lock(m_mutex);
        parked = take_parked();
    }
    if (parked) {
        parked->queue();
    }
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
    if (deadline) {
        co_await wait_until(*deadline);
    } else {
        co_await park();
    }
    {
        std::lock_guard lock(m_mutex);
        m_woken = false;
        m_timer_waiting = false;
    }
    co_await throw_if_cancelled();
}

asio::awaitable<void> Waker::park() {
    auto start = [this](auto handler) {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        const auto executor = asio::get_associated_executor(handler, m_executor);
        auto& service = asio::use_service<Service>(asio::query(executor, asio::execution::context));
        std::unique_ptr<Parked> parked = std::make_unique<ParkedHandler<Handler>>(
            service, std::move(handler),
            asio::prefer(executor, asio::execution::outstanding_work.tracked));
        if (slot.is_connected()) {
            slot.template emplace<CancelParked>(this);
        }
        bool woken = false;
        {
            std::lock_guard lock(m_mutex);
            // A wake-up may have come since wait() looked.
            woken = m_woken;
            if (!woken) {
                parked = service.link(*this, std::move(parked));
            }
        }
        // When the context has shut down, nothing will ever run the coroutine:
        // it goes now, with the handler that is its last reference.
        if (woken) {
            parked->queue();
        }
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(start, asio::use_awaitable);
}

asio::awaitable<std::tuple<boost::system::error_code>> Waker::wait_until(
    SteadyClock::time_point deadline) {
    // The timer is started under the mutex so that wake() on another thread
    // never touches it at the same moment.
    auto start = [this](auto handler, SteadyClock::time_point at) {
        std::lock_guard lock(m_mutex);
        if (!m_timer) {
            m_timer.emplace(m_executor);
        }
        m_timer->expires_at(m_woken ? kAlreadyExpired : at);
        m_timer_waiting = true;
        m_timer->async_wait(std::move(handler));
    };
    // The error code only says whether the timer was moved; the state is looked
    // at again either way.
    auto token = asio::as_tuple(asio::use_awaitable);
    return asio::async_initiate<decltype(token), void(boost::system::error_code)>(start, token,
                                                                                  deadline);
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
