// Filling, overflowing, closing and reading one subscriber queue. The queue's
// lock is only ever held for a few container operations; waking happens after
// it is released, and waiting happens on the notifier with no lock held.
#include "core/state/subscription.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorn {

Subscription::Subscription(Key, std::size_t capacity, bool closed)
    : m_queue(kSubscriptionLockPoisoned, capacity, closed) {}

asio::awaitable<Batch> Subscription::next_batch(std::size_t limit) {
    for (;;) {
        if (auto batch = take_ready(limit)) {
            co_return std::move(*batch);
        }
        // A wake-up between the look above and this wait is kept as the permit,
        // and one that finds nothing new only leads to another look.
        co_await m_wake.wait();
    }
}

void Subscription::close_subscription() {
    {
        auto queue = m_queue.lock();
        queue->envelopes.clear();
        queue->closed = true;
    }
    m_wake.notify();
}

std::optional<Batch> Subscription::take_ready(std::size_t limit) {
    auto queue = m_queue.lock();
    if (queue->overflowed) {
        return Batch{BatchKind::Resync, {}};
    }
    if (!queue->envelopes.empty()) {
        const std::size_t count =
            std::min(std::max<std::size_t>(limit, 1), queue->envelopes.size());
        Batch batch{BatchKind::Events, {}};
        batch.events.reserve(count);
        const auto end = queue->envelopes.begin() + static_cast<std::ptrdiff_t>(count);
        std::move(queue->envelopes.begin(), end, std::back_inserter(batch.events));
        queue->envelopes.erase(queue->envelopes.begin(), end);
        return batch;
    }
    if (queue->closed) {
        return Batch{BatchKind::Closed, {}};
    }
    return std::nullopt;
}

Subscription::Delivery Subscription::deliver(std::span<const EventEnvelope> envelopes,
                                             std::vector<EventEnvelope>& lost) {
    Delivery delivery = Delivery::Keep;
    {
        auto queue = m_queue.lock();
        if (queue->overflowed || queue->closed) {
            return Delivery::Drop;
        }
        for (auto envelope = envelopes.begin(); envelope != envelopes.end(); ++envelope) {
            if (queue->envelopes.size() < queue->capacity) {
                queue->envelopes.push_back(*envelope);
                continue;
            }
            // The reader has fallen too far behind; it starts over instead of
            // making the writer wait. The envelope that found the queue full
            // is not queued, nor is any after it.
            std::move(queue->envelopes.begin(), queue->envelopes.end(), std::back_inserter(lost));
            lost.insert(lost.end(), envelope, envelopes.end());
            queue->envelopes.clear();
            queue->overflowed = true;
            delivery = Delivery::Drop;
            break;
        }
    }
    m_wake.notify();
    return delivery;
}

void Subscription::close_by_core() {
    {
        auto queue = m_queue.lock();
        queue->closed = true;
    }
    m_wake.notify();
}

}  // namespace vorn
