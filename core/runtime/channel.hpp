// vorn's bounded channel: first in, first out, with counted senders and
// receivers.
//
// Asio's own experimental channel throws queued items away when it closes;
// here the channel closes for receivers only when the last Sender is gone, and
// even then every queued item is handed out before a receiver hears "closed".
// Copying a Sender or Receiver raises its side's count; destroying the last
// Sender closes the channel for receivers, destroying the last Receiver closes
// it for senders (queued items are then released, and every send fails with
// its item handed back). `send` waits for room; all waits are coroutine
// suspensions that resume on the waiter's own executor, and a cancelled wait
// has taken nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/fatal_error.hpp"
#include "core/base/result.hpp"
#include "core/runtime/channel_errors.hpp"
#include "core/runtime/select.hpp"
#include "core/runtime/state_handle.hpp"

namespace vorn {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t room) : capacity(room) {}

    std::mutex mutex;
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    std::size_t receivers = 1;
    WaitList receive_waiters;  // woken by a new item and by the last sender leaving
    WaitList send_waiters;     // woken by freed room and by the last receiver leaving

    bool receive_ready() const { return !queue.empty() || senders == 0; }
    bool send_ready() const { return queue.size() < capacity || receivers == 0; }
};

}  // namespace detail

// A channel with room for `capacity` items (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    if (capacity == 0) {
        throw FatalError("channel capacity must be positive");
    }
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(std::move(state))};
}

template <class T>
class Sender {
public:
    // Queues the item when there is room now.
    Result<void, TrySendError<T>> try_send(T item) {
        auto& s = *m_state;
        std::lock_guard lock(s.mutex);
        if (s.receivers == 0) {
            return fail(TrySendError<T>{TrySendFailure::closed, std::move(item)});
        }
        if (s.queue.size() >= s.capacity) {
            return fail(TrySendError<T>{TrySendFailure::full, std::move(item)});
        }
        s.queue.push_back(std::move(item));
        s.receive_waiters.wake_all();
        return {};
    }

    // Queues the item, waiting while the channel is full. Fails, handing the
    // item back, when no receiver is left. A cancelled send throws
    // operation_aborted and drops the item.
    asio::awaitable<Result<void, SendError<T>>> send(T item) {
        for (;;) {
            co_await throw_if_cancelled();
            auto sent = try_send(std::move(item));
            if (sent) {
                co_return ok<SendError<T>>();
            }
            item = std::move(sent.error().item);
            if (sent.error().kind == TrySendFailure::closed) {
                co_return fail(SendError<T>{std::move(item)});
            }
            co_await take_one(RoomSource{m_state.get()});
        }
    }

    // True when no receiver is left.
    bool is_closed() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->receivers == 0;
    }

    // Completes when no receiver is left.
    asio::awaitable<void> closed() { co_await take_one(ClosedSource{m_state.get()}); }

    // Select source: ready when no receiver is left.
    struct ClosedSource {
        using value_type = std::monostate;
        detail::ChannelState<T>* state;

        std::optional<value_type> try_take() {
            std::lock_guard lock(state->mutex);
            if (state->receivers == 0) {
                return value_type{};
            }
            return std::nullopt;
        }
        void watch(Waker& waker) {
            std::lock_guard lock(state->mutex);
            state->send_waiters.add(waker);
            if (state->receivers == 0) {
                waker.wake();
            }
        }
        void unwatch(Waker& waker) {
            std::lock_guard lock(state->mutex);
            state->send_waiters.remove(waker);
        }
    };

    ClosedSource closed_source() { return ClosedSource{m_state.get()}; }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);

    // Ready when a send would not have to wait; yields nothing.
    struct RoomSource {
        using value_type = std::monostate;
        detail::ChannelState<T>* state;

        std::optional<value_type> try_take() {
            std::lock_guard lock(state->mutex);
            if (state->send_ready()) {
                return value_type{};
            }
            return std::nullopt;
        }
        void watch(Waker& waker) {
            std::lock_guard lock(state->mutex);
            state->send_waiters.add(waker);
            if (state->send_ready()) {
                waker.wake();
            }
        }
        void unwatch(Waker& waker) {
            std::lock_guard lock(state->mutex);
            state->send_waiters.remove(waker);
        }
    };

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

    struct Side {
        static void join(detail::ChannelState<T>& s) {
            std::lock_guard lock(s.mutex);
            ++s.senders;
        }
        static void leave(detail::ChannelState<T>& s) {
            std::lock_guard lock(s.mutex);
            if (--s.senders == 0) {
                s.receive_waiters.wake_all();
            }
        }
    };

    detail::StateHandle<detail::ChannelState<T>, Side> m_state;
};

template <class T>
class Receiver {
public:
    // Takes the oldest item when there is one now.
    Result<T, TryReceiveError> try_receive() {
        auto& s = *m_state;
        std::lock_guard lock(s.mutex);
        if (s.queue.empty()) {
            return fail(s.senders == 0 ? TryReceiveError::closed : TryReceiveError::empty);
        }
        T item = std::move(s.queue.front());
        s.queue.pop_front();
        s.send_waiters.wake_all();
        return item;
    }

    // The oldest item, waiting while the channel is empty; nothing once the
    // last sender is gone and every queued item has been taken. A cancelled
    // receive throws operation_aborted and takes nothing.
    asio::awaitable<std::optional<T>> receive() { co_return co_await take_one(Source{this}); }

    // Select source: the next item, or nothing when the channel is closed.
    struct Source {
        using value_type = std::optional<T>;
        Receiver* receiver;

        std::optional<value_type> try_take() {
            auto item = receiver->try_receive();
            if (item) {
                return std::optional<value_type>(std::in_place, std::move(*item));
            }
            if (item.error() == TryReceiveError::closed) {
                return std::optional<value_type>(std::in_place);  // closed
            }
            return std::nullopt;
        }
        void watch(Waker& waker) {
            auto& s = *receiver->m_state;
            std::lock_guard lock(s.mutex);
            s.receive_waiters.add(waker);
            if (s.receive_ready()) {
                waker.wake();
            }
        }
        void unwatch(Waker& waker) {
            auto& s = *receiver->m_state;
            std::lock_guard lock(s.mutex);
            s.receive_waiters.remove(waker);
        }
    };

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

    struct Side {
        static void join(detail::ChannelState<T>& s) {
            std::lock_guard lock(s.mutex);
            ++s.receivers;
        }
        static void leave(detail::ChannelState<T>& s) {
            std::deque<T> abandoned;
            std::lock_guard lock(s.mutex);
            if (--s.receivers == 0) {
                // Nobody can take these any more; release them now (outside
                // the lock) rather than when the last sender goes.
                abandoned.swap(s.queue);
                s.send_waiters.wake_all();
            }
        }
    };

    detail::StateHandle<detail::ChannelState<T>, Side> m_state;
};

// Select sources of a channel.
template <class T>
typename Receiver<T>::Source received(Receiver<T>& receiver) {
    return typename Receiver<T>::Source{&receiver};
}

template <class T>
typename Sender<T>::ClosedSource closed(Sender<T>& sender) {
    return sender.closed_source();
}

}  // namespace vorn
