// Subscribing, applying and publishing, and closing a server's core. Every
// operation holds the core lock only for the state change and the copies into
// the queues; nothing here waits while holding it.
#include "core/state/session_core.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "core/base/fatal_error.hpp"
#include "core/irc/casemap.hpp"
#include "core/state/apply_event.hpp"

namespace vorn {
namespace {

// Tells whether the user sent the message and whether it is addressed to them, comparing under the
// server's casemapping. Other payloads get default roles, and so does an empty nickname, which
// would otherwise match an empty sender or target.
LineRoles line_roles(const SessionState& state, const SessionEvent& event) {
    const auto* message = std::get_if<MessageEvent>(&event.payload);
    if (message == nullptr || state.nickname.empty()) {
        return {};
    }
    return LineRoles{names_equal(message->sender, state.nickname, state.casemapping),
                     names_equal(message->target, state.nickname, state.casemapping)};
}

}  // namespace

// The log is present from the start, so events applied before anyone subscribes are noted rather
// than lost.
SessionCore::SessionCore(SessionState initial, std::uint64_t revision)
    : m_guarded(kCoreLockPoisoned,
                Guarded{make_core_state(std::move(initial)), revision, {}, false, MissedLog{}}) {}

Subscribed SessionCore::subscribe(std::size_t capacity) {
    if (capacity == 0) {
        throw FatalError(kQueueCapacityNotPositive);
    }
    auto core = m_guarded.lock();
    auto subscription = std::make_shared<Subscription>(Subscription::Key{}, capacity, core->closed);
    if (!core->closed) {
        // Registering happens under the same hold of the lock as the snapshot below. At revision
        // 6, the snapshot covers 1 to 6 and the queue's first envelope is 7; releasing the lock
        // between the two would open a gap or a duplicate.
        core->subscribers.push_back(subscription);
    }
    std::optional<MissedLines> missed;
    // The log goes to one subscriber only. After the reset a second subscription gets nothing,
    // until an overflow in publish opens a new log.
    if (core->missed) {
        missed = core->missed->take();
        core->missed.reset();
    }
    return Subscribed{snapshot_of(core->state), core->revision, std::move(subscription),
                      std::move(missed)};
}

void SessionCore::apply_event(StoredEvent stored) {
    auto core = m_guarded.lock();
    auto envelope = numbered_and_applied(*core, std::move(stored));
    if (!envelope) {
        throw FatalError(kRevisionExhausted);
    }
    publish(*core, std::span(&*envelope, 1));
}

void SessionCore::apply_events(std::vector<StoredEvent> run) {
    if (run.empty()) {
        return;
    }
    auto core = m_guarded.lock();
    std::vector<EventEnvelope> envelopes;
    envelopes.reserve(run.size());
    for (auto& stored : run) {
        auto envelope = numbered_and_applied(*core, std::move(stored));
        if (!envelope) {
            // What a lone apply_event would have published before failing.
            publish(*core, envelopes);
            throw FatalError(kRevisionExhausted);
        }
        envelopes.push_back(std::move(*envelope));
    }
    publish(*core, envelopes);
}

std::optional<EventEnvelope> SessionCore::numbered_and_applied(Guarded& core, StoredEvent stored) {
    // Tested before the increment, so an exhausted core changes neither revision nor state and the
    // number never wraps round to 0.
    if (core.revision == std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    ++core.revision;
    // A message changes no nickname, so judging it before or after is alike.
    const LineRoles roles = line_roles(core.state.fields, stored.event);
    // Must come before the return below, which moves the event into its envelope.
    apply_to_state(core.state, stored);
    return EventEnvelope{core.revision, std::move(stored), roles};
}

void SessionCore::publish(Guarded& core, std::span<const EventEnvelope> envelopes) {
    if (envelopes.empty()) {
        return;
    }
    std::vector<EventEnvelope> lost;
    // The predicate does the delivering as well as the sweeping: each live queue is offered the
    // envelopes once, and its handle goes if it answers Drop. What an overflowing queue loses is
    // gathered in `lost` across all subscribers.
    std::erase_if(core.subscribers, [&](const std::weak_ptr<Subscription>& handle) {
        const auto subscription = handle.lock();
        return subscription == nullptr ||
               subscription->deliver(envelopes, lost) == Subscription::Delivery::Drop;
    });
    if (!lost.empty() && !core.missed) {
        core.missed.emplace();
    }
    if (!core.missed) {
        return;
    }
    // Two queues that overflow together lose overlapping stretches; the log
    // takes each revision once, oldest first.
    std::stable_sort(lost.begin(), lost.end(),
                     [](const auto& a, const auto& b) { return a.revision < b.revision; });
    const Casemapping mapping = core.state.fields.casemapping;
    // Lost envelopes go in ahead of the current ones, to keep the log in revision order. Once
    // open, the log notes every publish, even while other subscribers keep up.
    for (const auto& envelope : lost) {
        core.missed->note(envelope, mapping);
    }
    for (const auto& envelope : envelopes) {
        core.missed->note(envelope, mapping);
    }
}

void SessionCore::close_core() {
    auto core = m_guarded.lock();
    core->closed = true;
    // The flag is already set, so a later subscribe creates a closed subscription. Emptying the
    // list means that events applied after this reach no queue.
    const auto handles = std::exchange(core->subscribers, {});
    for (const auto& handle : handles) {
        if (const auto subscription = handle.lock()) {
            subscription->close_by_core();
        }
    }
}

bool SessionCore::is_closed() {
    return m_guarded.lock()->closed;
}

SessionState SessionCore::state_snapshot() {
    // The temporary lock lives until the end of the full expression, so the copy is finished
    // before it is released.
    return snapshot_of(m_guarded.lock()->state);
}

std::size_t SessionCore::subscriber_count() {
    return m_guarded.lock()->subscribers.size();
}

}  // namespace vorn
