// One subscriber's bounded queue of envelopes and the wake-up its reader waits
// on.
//
// The core copies each envelope in and never waits for the reader: a queue
// that fills up is emptied and marked overflowed, and from then on its reader
// is told to start over (resync). A closed queue still hands out what it holds
// and then answers closed. The reader waits as a coroutine on a single-permit
// notifier, so a pending long poll holds no thread, and a wake-up that comes
// before the wait is kept for it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/base/poisoning_lock.hpp"
#include "core/runtime/notifier.hpp"
#include "core/state/event_envelope.hpp"

namespace vorn {

class SessionCore;

// What one read of a subscription gives.
enum class BatchKind {
    Events,  // one or more envelopes, oldest first
    Resync,  // the queue overflowed: subscribe again from a new snapshot
    Closed,  // the core ended and everything queued was read
};

struct Batch {
    BatchKind kind = BatchKind::Events;
    std::vector<EventEnvelope> events;  // only for Events

    bool operator==(const Batch&) const = default;
};

class Subscription {
public:
    // Only a core makes subscriptions.
    class Key {
        friend class SessionCore;
        Key() = default;
    };

    Subscription(Key, std::size_t capacity, bool closed);
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Waits until there are envelopes, an overflow or the end, and answers with
    // at most `limit` envelopes (one when `limit` is 0).
    asio::awaitable<Batch> next_batch(std::size_t limit);

    // Empties the queue and answers closed from now on; a waiting reader wakes.
    void close_subscription();

private:
    friend class SessionCore;

    enum class Delivery { Keep, Drop };

    struct Queue {
        Queue(std::size_t capacity, bool closed) : capacity(capacity), closed(closed) {}

        std::deque<EventEnvelope> envelopes;
        std::size_t capacity;
        bool overflowed = false;
        bool closed;
    };

    // The answer ready now, if any.
    std::optional<Batch> take_ready(std::size_t limit);

    // Called by the core under its lock. Queues the envelopes in order, as
    // that many single deliveries would, and wakes the reader once. At an
    // overflow, what the queue held and the envelopes not queued are added
    // to `lost`, oldest first.
    Delivery deliver(std::span<const EventEnvelope> envelopes, std::vector<EventEnvelope>& lost);
    void close_by_core();

    PoisoningLock<Queue> m_queue;
    Notifier m_wake;
};

}  // namespace vorn
