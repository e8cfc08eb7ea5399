// Notifier: a single-permit wake-up shared by copies of one handle.
//
// notify() stores one permit and wakes whoever waits; the next wait (or
// try_take) consumes it. A notify that comes while nobody waits is kept, and
// several notifies before a wait collapse into one. A session's keepalive
// wake-up and a subscriber queue's "something new" signal are built on it: the
// waiter always looks at the real state afterwards, so one permit for many
// notifies loses nothing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/runtime/select.hpp"

namespace vorn {

class Notifier {
public:
    Notifier();

    // Stores the permit (if not stored yet) and wakes the waiters. Any thread.
    void notify();

    // Consumes the permit when it is stored.
    bool try_take();

    // Waits for the permit and consumes it. A cancelled wait consumes nothing.
    asio::awaitable<void> wait();

    // Select source: the permit.
    struct Source {
        using value_type = std::monostate;
        Notifier* notifier;

        std::optional<value_type> try_take();
        void watch(Waker& waker);
        void unwatch(Waker& waker);
    };

private:
    struct State {
        std::mutex mutex;
        bool permit = false;
        WaitList waiters;
    };

    std::shared_ptr<State> m_state;
};

inline Notifier::Source notified(Notifier& notifier) {
    return Notifier::Source{&notifier};
}

}  // namespace vorn
