// One-shot replies: one value from one sender to one receiver.
//
// A request carries the OneshotSender; whoever answers sends once. When the
// sender is destroyed without sending (the session ended first), the receiver
// hears "closed" instead of waiting for ever. When the receiver is gone, the
// send fails and hands the value back.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/result.hpp"
#include "core/runtime/channel_errors.hpp"
#include "core/runtime/select.hpp"
#include "core/runtime/state_handle.hpp"

namespace vorn {

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    WaitList waiters;
};

}  // namespace detail

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(std::move(state))};
}

template <class T>
class OneshotSender {
public:
    // Delivers the value; the sender is used up either way. Fails, handing the
    // value back, when the receiver is gone or the sender was used already.
    Result<void, SendError<T>> send(T value) {
        if (!m_state) {
            return fail(SendError<T>{std::move(value)});
        }
        auto state = m_state.release();
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) {
            return fail(SendError<T>{std::move(value)});
        }
        state->value.emplace(std::move(value));
        state->waiters.wake_all();
        return {};
    }

    // True when the receiver is gone (or the sender is used up).
    bool is_closed() const {
        if (!m_state) {
            return true;
        }
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_gone;
    }

private:
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();

    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
        : m_state(std::move(state)) {}

    struct Side {
        static void leave(detail::OneshotState<T>& s) {
            std::lock_guard lock(s.mutex);
            s.sender_gone = true;
            s.waiters.wake_all();
        }
    };

    detail::StateHandle<detail::OneshotState<T>, Side> m_state;
};

template <class T>
class OneshotReceiver {
public:
    // The value when it has arrived; closed when the sender left without one.
    Result<T, TryReceiveError> try_receive() {
        std::lock_guard lock(m_state->mutex);
        if (m_state->value) {
            T value = std::move(*m_state->value);
            m_state->value.reset();
            return value;
        }
        return fail(m_state->sender_gone ? TryReceiveError::closed : TryReceiveError::empty);
    }

    // Waits for the value; nothing when the sender left without sending. A
    // cancelled wait takes nothing.
    asio::awaitable<std::optional<T>> receive() { co_return co_await take_one(Source{this}); }

    struct Source {
        using value_type = std::optional<T>;
        OneshotReceiver* receiver;

        std::optional<value_type> try_take() {
            auto value = receiver->try_receive();
            if (value) {
                return std::optional<value_type>(std::in_place, std::move(*value));
            }
            if (value.error() == TryReceiveError::closed) {
                return std::optional<value_type>(std::in_place);  // closed
            }
            return std::nullopt;
        }
        void watch(Waker& waker) {
            auto& s = *receiver->m_state;
            std::lock_guard lock(s.mutex);
            s.waiters.add(waker);
            if (s.value || s.sender_gone) {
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
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();

    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
        : m_state(std::move(state)) {}

    struct Side {
        static void leave(detail::OneshotState<T>& s) {
            // An unclaimed value is released outside the lock.
            std::optional<T> unclaimed;
            std::lock_guard lock(s.mutex);
            s.receiver_gone = true;
            unclaimed.swap(s.value);
        }
    };

    detail::StateHandle<detail::OneshotState<T>, Side> m_state;
};

template <class T>
typename OneshotReceiver<T>::Source received(OneshotReceiver<T>& receiver) {
    return typename OneshotReceiver<T>::Source{&receiver};
}

}  // namespace vorn
