// One server's revisioned state: the state, the number of the last event
// applied to it, weak handles to its subscribers' queues and whether the
// journal has ended, all behind the core lock.
//
// The journal is the only writer. Applying an event raises the revision,
// changes the state and copies the envelope into every live queue under one
// lock, so a subscriber that starts from a snapshot receives exactly the
// envelopes after it, in order, with no gap and no duplicate. A run of events
// applied together is numbered and queued exactly as if each had been applied
// on its own, only under one hold of each lock and with one wake-up per
// subscriber, which matters when a history replay arrives. The core holds
// only weak handles: a subscription its owner dropped is forgotten at the next
// publish. From the core's start until its first subscription, and from a
// queue's overflow until the next one, the core keeps what is published
// meanwhile (see missed_lines.hpp), which that subscription hands over. Lock
// order is the core lock before a subscription lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/poisoning_lock.hpp"
#include "core/irc/session_event.hpp"
#include "core/irc/session_state.hpp"
#include "core/state/core_state.hpp"
#include "core/state/missed_lines.hpp"
#include "core/state/subscription.hpp"

namespace vorn {

inline constexpr const char* kQueueCapacityNotPositive = "queue capacity must be positive";
inline constexpr const char* kRevisionExhausted = "revision exhausted";

// What a subscriber starts from.
struct Subscribed {
    SessionState state;  // deep copy at `revision`
    std::uint64_t revision = 0;
    std::shared_ptr<Subscription> subscription;  // receives revision + 1 onwards
    // What a subscriber missed up to `revision`: at the core's first
    // subscription, everything applied before it; later, what was published
    // from a queue's overflow on, when one overflowed since the last
    // subscription.
    std::optional<MissedLines> missed;
};

class SessionCore {
public:
    // A new server's core starts at revision 0; `revision` lets a core resume
    // numbering where an earlier one stopped.
    explicit SessionCore(SessionState initial, std::uint64_t revision = 0);
    SessionCore(const SessionCore&) = delete;
    SessionCore& operator=(const SessionCore&) = delete;

    // A subscription on a closed core is registered nowhere and answers closed.
    // Capacity 0 is fatal.
    Subscribed subscribe(std::size_t capacity);

    // Raises the revision (fatal at its maximum), applies the event and
    // publishes its envelope to every subscriber.
    void apply_event(StoredEvent stored);

    // Applies and publishes the events in order, as that many apply_event
    // calls would; a reader never sees part of the run without the events
    // before it. When the revision runs out midway, the events before are
    // published and the rest are not applied.
    void apply_events(std::vector<StoredEvent> run);

    // Closes every subscription; what they hold stays readable.
    void close_core();

    bool is_closed();
    SessionState state_snapshot();

    // How many subscriber handles the core still lists.
    std::size_t subscriber_count();

private:
    struct Guarded {
        CoreState state;
        std::uint64_t revision;
        std::vector<std::weak_ptr<Subscription>> subscribers;
        bool closed = false;
        std::optional<MissedLog>
            missed;  // until the first subscription, and from an overflow to the next
    };

    // Copies the envelopes into every live queue and forgets the handles of
    // queues that are gone, overflowed or closed, keeping the lines an
    // overflow lost; under the core lock.
    static void publish(Guarded& core, std::span<const EventEnvelope> envelopes);
    // Gives the event the next revision and applies it to the state, under
    // the core lock; nothing when the revision has run out.
    static std::optional<EventEnvelope> numbered_and_applied(Guarded& core, StoredEvent stored);

    PoisoningLock<Guarded> m_guarded;
};

}  // namespace vorn
