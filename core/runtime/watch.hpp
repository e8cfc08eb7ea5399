// Watched values: one current value, many readers told when it changes.
//
// The shutdown signal of a connection and the cancel signal of a session are
// watched booleans. Senders are counted: copying a WatchSender raises the
// count, and when the last one is gone every receiver's wait for a change ends
// with "closed". Each WatchReceiver remembers the version it has seen, so a
// change made while nobody waited is reported by the next wait, and several
// changes in between are reported once (the value read then is the latest).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/select.hpp"
#include "core/runtime/state_handle.hpp"

namespace vorn {

template <class T>
class WatchSender;
template <class T>
class WatchReceiver;

// What a wait for a change of a watched value found.
enum class WatchChange {
    changed,  // a value was sent that this receiver had not seen
    closed,   // no sender is left and nothing new was sent
};

namespace detail {

template <class T>
struct WatchState {
    explicit WatchState(T initial) : value(std::move(initial)) {}

    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    std::size_t senders = 1;
    WaitList waiters;
};

}  // namespace detail

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
    auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
    return {WatchSender<T>(state), WatchReceiver<T>(std::move(state))};
}

template <class T>
class WatchSender {
public:
    // Replaces the value and tells every receiver, whether it waits or not.
    void send(T value) {
        std::lock_guard lock(m_state->mutex);
        m_state->value = std::move(value);
        ++m_state->version;
        m_state->waiters.wake_all();
    }

    T value() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }

private:
    friend std::pair<WatchSender<T>, WatchReceiver<T>> make_watch<T>(T);

    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state)
        : m_state(std::move(state)) {}

    struct Side {
        static void join(detail::WatchState<T>& s) {
            std::lock_guard lock(s.mutex);
            ++s.senders;
        }
        static void leave(detail::WatchState<T>& s) {
            std::lock_guard lock(s.mutex);
            if (--s.senders == 0) {
                s.waiters.wake_all();
            }
        }
    };

    detail::StateHandle<detail::WatchState<T>, Side> m_state;
};

template <class T>
class WatchReceiver {
public:
    // The current value; does not mark it seen.
    T value() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }

    // Reports a change not yet seen (and marks it seen), or closed when no
    // sender is left; nothing when neither holds.
    std::optional<WatchChange> try_changed() {
        std::lock_guard lock(m_state->mutex);
        if (m_state->version != m_seen) {
            m_seen = m_state->version;
            return WatchChange::changed;
        }
        if (m_state->senders == 0) {
            return WatchChange::closed;
        }
        return std::nullopt;
    }

    // Waits for try_changed to report something. A cancelled wait marks
    // nothing seen.
    asio::awaitable<WatchChange> changed() { co_return co_await take_one(Source{this}); }

    // Select source: a change or closed.
    struct Source {
        using value_type = WatchChange;
        WatchReceiver* receiver;

        std::optional<value_type> try_take() { return receiver->try_changed(); }
        void watch(Waker& waker) {
            auto& s = *receiver->m_state;
            std::lock_guard lock(s.mutex);
            s.waiters.add(waker);
            if (s.version != receiver->m_seen || s.senders == 0) {
                waker.wake();
            }
        }
        void unwatch(Waker& waker) {
            auto& s = *receiver->m_state;
            std::lock_guard lock(s.mutex);
            s.waiters.remove(waker);
        }
    };

private:
    friend std::pair<WatchSender<T>, WatchReceiver<T>> make_watch<T>(T);

    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state)
        : m_state(std::move(state)) {}

    std::shared_ptr<detail::WatchState<T>> m_state;
    std::uint64_t m_seen = 0;
};

template <class T>
typename WatchReceiver<T>::Source changed(WatchReceiver<T>& receiver) {
    return typename WatchReceiver<T>::Source{&receiver};
}

}  // namespace vorn
