/*
 * Alternates between two phases for as long as the connection lasts: forwarding a session's events
 * to the journal until something ends the phase, then waiting out a back-off and starting the next
 * attempt. The forwarding phase returns a variant saying how it ended, and the outer loop decides
 * from it whether to return silently, finish or retry. An event updates the channel keys, the
 * rejoin memory and the retry counter before it is moved into the journal, since nothing can be
 * read from it afterwards. The slot is emptied before a retry or the end is announced, so a reader
 * of those events does not find the old session there.
 */
#include "core/session/supervision/connection_supervisor.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/irc/name_collections.hpp"
#include "core/journal/journal.hpp"
#include "core/runtime/spawn.hpp"
#include "core/session/supervision/connection_attempt.hpp"
#include "core/session/supervision/on_connect_task.hpp"

namespace vorn {
namespace {

// How a Running phase ends.
struct Finish {
    std::string reason;
};
struct Retry {
    std::string reason;
};
// Kept apart from Finish because the final event could not be delivered either; run() returns
// without trying to send one.
struct JournalGone {};
using RunningEnd = std::variant<Finish, Retry, JournalGone>;

// The key of the channel's modes: the argument of the first "k", if any.
std::optional<std::string_view> key_mode_argument(const ChannelModesEvent& modes) {
    // The result borrows the event's own text, so it must be used before the event is moved into
    // the journal. A `k` with an empty argument gives an empty view, which is not the same as no
    // key mode at all.
    for (const auto& mode : modes.modes) {
        if (mode.mode == U'k') {
            return std::string_view(mode.argument);
        }
    }
    return std::nullopt;
}

// A wait as long as the clock's largest duration would overflow when added to `now`. Comparing it
// with the room left avoids that sum, and such a wait then has no deadline it could reach in
// practice.
SteadyClock::time_point deadline_after(SteadyClock::duration wait) {
    const auto now = SteadyClock::now();
    if (wait >= SteadyClock::time_point::max() - now) {
        return SteadyClock::time_point::max();
    }
    return now + wait;
}

class Supervisor {
public:
    explicit Supervisor(SupervisorInputs inputs) : m_in(std::move(inputs)) {}

    asio::awaitable<void> run() {
        for (;;) {
            RunningEnd end = co_await running();
            if (std::holds_alternative<JournalGone>(end)) {
                co_return;
            }
            if (auto* finish = std::get_if<Finish>(&end)) {
                std::string reason = std::move(finish->reason);
                co_await finish_with(std::move(reason));
                co_return;
            }
            std::string reason = std::move(std::get<Retry>(end).reason);
            // False means the journal closed, so there is nobody left to reconnect for and no
            // final event to send.
            if (!co_await announce_retry(std::move(reason))) {
                co_return;
            }
            // Index 0 is the elapsed wait, 1 a clock jump and 2 the shutdown signal. The first two
            // both go on to a new attempt, so a jump cuts the wait short.
            const auto waited = co_await select(reached(deadline_after(m_wait)),
                                                clock_jumped(m_in.watch), changed(m_in.shutdown));
            if (waited.index() == 2) {
                std::string reason(kDisconnectedReason);
                co_await finish_with(std::move(reason));
                co_return;
            }
            if (waited.index() == 1) {
                // The next loss counts as the first again. After a jump during retry 5 (32 s
                // before jitter under the default policy), a further loss waits 2 s before jitter
                // instead of 64 s.
                m_attempt = 0;
            }
            // An attempt that cannot even be started ends the connection; it is not counted as one
            // more loss to retry.
            if (auto failed = co_await new_attempt()) {
                std::string reason = std::move(*failed);
                co_await finish_with(std::move(reason));
                co_return;
            }
        }
    }

private:
    asio::awaitable<RunningEnd> running() {
        for (;;) {
            auto next = co_await select(received(m_in.events), clock_jumped(m_in.watch),
                                        changed(m_in.shutdown));
            // A clock jump does not end the phase. The session is woken and the loop keeps
            // reading, so if the link turns out dead the loss arrives as an ordinary event.
            if (next.index() == 1) {
                if (auto session = clone_current_session(*m_in.slot)) {
                    wake_session(*session);
                }
                continue;
            }
            if (next.index() == 2) {
                // Events still queued from the cancelled session are not read any more; run()
                // sends the closing event itself.
                if (auto session = clone_current_session(*m_in.slot)) {
                    cancel_session(*session);
                }
                co_return Finish{std::string(kDisconnectedReason)};
            }
            auto& event = std::get<0>(next);
            // The event channel closed without a closing event. That is handled as a loss with a
            // fixed reason, so it can still lead to a retry.
            if (!event) {
                co_return lost(std::string(kConnectionEndedReason));
            }
            if (auto* loss = std::get_if<ConnectionLostEvent>(&event->payload)) {
                co_return lost(std::move(loss->reason));
            }
            // Not forwarded here: only the reason is kept, and finish_with() sends the one
            // `disconnected` event after emptying the slot.
            if (auto* ended = std::get_if<DisconnectedEvent>(&event->payload)) {
                co_return Finish{std::move(ended->reason)};
            }
            // Read now because the send below moves the event away.
            const bool connected = std::holds_alternative<ConnectedEvent>(event->payload);
            apply_side_effects(*event);
            if (!co_await m_in.journal.send(std::move(*event))) {
                co_return JournalGone{};
            }
            // Only now, so that its reports follow `connected` in the journal.
            if (connected) {
                start_on_connect_task();
            }
        }
    }

    // A lost connection is retried only when it had registered once, and
    // never after the user asked for the disconnect.
    RunningEnd lost(std::string reason) const {
        // Checked before anything else because a loss may be picked up ahead of the shutdown
        // signal. The user's own disconnect then still ends the connection, under its own reason.
        if (m_in.stop_requested->load()) {
            return Finish{std::string(kDisconnectedReason)};
        }
        // The flag is not reset between attempts, so a later attempt that fails before registering
        // is retried as well.
        if (m_ever_connected) {
            return Retry{std::move(reason)};
        }
        return Finish{std::move(reason)};
    }

    // Runs one step on the channel keys; skipped when their lock is poisoned.
    template <class F>
    void with_keys(F&& step) {
        // The steps are plain synchronous calls and the guard ends with this block, so the lock is
        // not held across a co_await.
        if (auto keys = m_in.channel_keys->try_lock()) {
            std::forward<F>(step)(**keys);
        }
    }

    bool is_remembered(std::string_view channel) const {
        for (const auto& entry : m_remembered) {
            if (names_equal(entry, channel, m_casemapping)) {
                return true;
            }
        }
        return false;
    }

    // Runs before the event is sent, so the keys and the rejoin memory are already current when a
    // journal reader sees it. The keys are shared and go through with_keys(); m_remembered and
    // m_casemapping belong to the supervisor alone.
    void apply_side_effects(const SessionEvent& event) {
        const auto& payload = event.payload;
        if (std::holds_alternative<ConnectedEvent>(payload)) {
            m_ever_connected = true;
            m_attempt = 0;
            with_keys([](ChannelKeys& keys) { keys.drop_pending_joins(); });
        } else if (const auto* mapping = std::get_if<CasemappingEvent>(&payload)) {
            // Stored in both places so that the supervisor and the shared keys compare channel
            // names by the same rule.
            m_casemapping = mapping->mapping;
            with_keys([&](ChannelKeys& keys) { keys.casemapping = mapping->mapping; });
        } else if (const auto* joined = std::get_if<JoinedEvent>(&payload)) {
            with_keys([&](ChannelKeys& keys) { keys.confirm_join_key(joined->channel); });
            // A rejoin after a reconnect reports the same channel again, perhaps in other letter
            // case; this check keeps a single entry, in the first spelling.
            if (!is_remembered(joined->channel)) {
                m_remembered.push_back(joined->channel);
            }
        } else if (const auto* refused = std::get_if<JoinFailedEvent>(&payload)) {
            with_keys([&](ChannelKeys& keys) { keys.forget_join_key(refused->channel); });
            // Only a wrong key on a channel joined before drops it from the memory and clears its
            // key. A refusal for any other reason leaves it remembered, so the next registration
            // tries it again.
            if (refused->reason == kWrongChannelKey && is_remembered(refused->channel)) {
                remove_equal_name(m_remembered, refused->channel, m_casemapping);
                with_keys([&](ChannelKeys& keys) { keys.clear_channel_key(refused->channel); });
            }
        } else if (const auto* part_failed = std::get_if<PartFailedEvent>(&payload)) {
            forget_channel(part_failed->channel);
        } else if (const auto* left = std::get_if<LeftEvent>(&payload)) {
            forget_channel(left->channel);
        } else if (const auto* kicked = std::get_if<KickedEvent>(&payload)) {
            forget_channel(kicked->channel);
        } else if (const auto* modes = std::get_if<ChannelModesEvent>(&payload)) {
            const auto key = key_mode_argument(*modes);
            with_keys([&](ChannelKeys& keys) { keys.set_channel_key(modes->channel, key); });
        }
    }

    void forget_channel(const std::string& channel) {
        remove_equal_name(m_remembered, channel, m_casemapping);
        with_keys([&](ChannelKeys& keys) { keys.forget_channel_key(channel); });
    }

    void start_on_connect_task() {
        auto session = clone_current_session(*m_in.slot);
        // Returning here leaves the warnings in the settings, where a later registration can still
        // report them.
        if (!session) {
            return;
        }
        const auto& settings = m_in.settings;
        // The warnings are moved out, so a second registration finds none. The commands and the
        // NickServ login are copied or cloned instead, because every registration needs them
        // again.
        OnConnectInputs task{
            std::exchange(m_in.settings.warnings, {}),
            build_rejoin_list(m_remembered, settings.autojoin, m_casemapping, *m_in.channel_keys),
            settings.on_connect,
            settings.nickserv ? std::optional(settings.nickserv->clone()) : std::nullopt,
            settings.regain,
            std::move(*session),
            m_in.journal};
        spawn(m_in.runtime.make_strand(), run_on_connect(std::move(task)));
    }

    void empty_slot() {
        // A poisoned slot keeps its content.
        if (auto slot = m_in.slot->try_lock()) {
            (*slot)->reset();
        }
    }

    // False when the journal is gone.
    asio::awaitable<bool> announce_retry(std::string reason) {
        // Emptied before the send, which may wait for room in the journal; meanwhile a command
        // finds no session rather than the lost one.
        empty_slot();
        // Counted up first because reconnect_delay() numbers retries from 1. With the default
        // policy, retry 3 and jitter 0.5 give 8 s * 0.75 = 6 s.
        ++m_attempt;
        const BackoffDuration delay = reconnect_delay(m_in.policy, m_attempt, m_in.timing.jitter());
        m_wait = m_in.timing.backoff_sleep(delay);
        // Only whole seconds are announced: a delay of 1.5 s is shown as 1.
        SessionEvent announced{ReconnectingEvent{std::move(reason), m_attempt, delay.seconds}};
        const auto sent = co_await m_in.journal.send(std::move(announced));
        co_return static_cast<bool>(sent);
    }

    // The reason to finish with, or nothing when the new attempt runs.
    asio::awaitable<std::optional<std::string>> new_attempt() {
        Runtime& runtime = m_in.runtime;
        const ConnectionParams& params = m_in.params;
        // Made here, on this worker, so that the new session stays beside the
        // supervisor and the journal; the profile reads go to the blocking
        // pool.
        auto start = [&runtime, &params, strand = runtime.make_strand()]() mutable {
            return start_connection_attempt(runtime, std::move(strand), params);
        };
        auto started = co_await run_blocking(runtime.blocking_executor(), std::move(start));
        if (!started) {
            co_return std::move(started.error());
        }
        // running() reads from this receiver, so replacing it is what points the next phase at the
        // new session.
        m_in.events = std::move(started->events);
        if (auto slot = m_in.slot->try_lock()) {
            **slot = std::move(started->handle);
        }
        co_return std::nullopt;
    }

    // Empties the slot first, so whoever reacts to the final event no longer finds a current
    // session.
    asio::awaitable<void> finish_with(std::string reason) {
        empty_slot();
        // A journal already gone has nobody to tell.
        SessionEvent last{DisconnectedEvent{std::move(reason)}};
        (void)co_await m_in.journal.send(std::move(last));
    }

    SupervisorInputs m_in;
    // Retries since the last registration or clock jump; 0 means that the next loss waits the base
    // delay.
    std::uint32_t m_attempt = 0;
    bool m_ever_connected = false;
    Casemapping m_casemapping = kDefaultCasemapping;
    // Channels joined and not left since, in order of first join. It outlives the single session,
    // which is how a new one learns what to rejoin.
    std::vector<std::string> m_remembered;
    // Set by announce_retry() and read by run() right after it.
    SteadyClock::duration m_wait{};
};

}  // namespace

asio::awaitable<void> run_connection_task(SupervisorInputs inputs) {
    // Lives in this coroutine's frame together with the inputs, so the references taken inside the
    // supervisor hold until run() completes.
    Supervisor supervisor(std::move(inputs));
    co_await supervisor.run();
}

}  // namespace vorn
