// A journal over a real profile file, driven from a test: events go in on the
// journal channel, envelopes come out of a subscription taken before the
// journal's task starts, and the profile's rows can be read at any point.
//
// Reads wait for a given revision or for the end of the stream, never for a
// time, so a script gives the same envelopes on every run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/journal/journal.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/subscribed_journal.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {

// Readable failures: the revision, the kind, a message's fields and the notes.
inline void PrintTo(const EventEnvelope& envelope, std::ostream* out) {
    const StoredEvent& stored = envelope.stored;
    *out << "{" << envelope.revision << " " << event_type_name(stored.event);
    if (const auto* message = std::get_if<MessageEvent>(&stored.event.payload)) {
        *out << " " << message->sender << "->" << message->target << " '" << message->text
             << "' t=" << (message->time ? std::to_string(*message->time) : "null")
             << " msgid=" << message->msgid.value_or("null")
             << (message->replayed ? " replay" : "");
    }
    if (const auto* ended = std::get_if<DisconnectedEvent>(&stored.event.payload)) {
        *out << " '" << ended->reason << "'";
    }
    *out << " id=" << (stored.stored_id ? std::to_string(*stored.stored_id) : "null")
         << (stored.storage_failed ? " failed" : "") << (stored.mentioned ? " mentioned" : "")
         << (stored.monitored ? " monitored" : "") << "}";
}

namespace test {

inline constexpr std::int64_t kJournalServer = 1;
// The journal's clock: a whole second and 250 ms.
inline constexpr std::int64_t kJournalNowMs = kTestNowSeconds * 1000 + 250;

inline SessionEvent message(std::string sender, std::string target, std::string text,
                            std::optional<std::int64_t> time = std::nullopt,
                            std::optional<std::string> msgid = std::nullopt,
                            bool replayed = false) {
    return SessionEvent{MessageEvent{std::move(sender), std::move(target), std::move(text), time,
                                     std::move(msgid), replayed}};
}

inline StoredEvent noted(SessionEvent event, std::optional<std::int64_t> id = std::nullopt,
                         bool failed = false, bool mentioned = false, bool monitored = false) {
    return StoredEvent{std::move(event), id, failed, mentioned, monitored};
}

// A system line as the journal publishes it.
inline StoredEvent line(std::string buffer, std::string text,
                        std::optional<std::int64_t> id = std::nullopt, bool failed = false) {
    return noted(message("*", std::move(buffer), std::move(text), kJournalNowMs), id, failed);
}

// What the journal adds when the channel ends on a live state.
inline StoredEvent connection_ended() {
    return noted(SessionEvent{DisconnectedEvent{kConnectionEndedReason}});
}

// The envelopes of `events`, numbered from `first`.
inline std::vector<EventEnvelope> numbered(std::vector<StoredEvent> events,
                                           std::uint64_t first = 1) {
    std::vector<EventEnvelope> envelopes;
    for (auto& stored : events) {
        envelopes.push_back(EventEnvelope{first++, std::move(stored), {}});
    }
    return envelopes;
}

class JournalHarness {
public:
    explicit JournalHarness(std::string server_nickname = "me", std::string casemapping = "rfc1459")
        : m_runtime(RuntimeOptions{2, 2}) {
        m_profile.set_now_ms(kJournalNowMs);
        m_profile.add_server(kJournalServer, "net1", server_nickname, casemapping);
    }
    ~JournalHarness() { m_sender.reset(); }

    TestProfile& profile() { return m_profile; }
    SettingsHolder& settings() { return *m_settings; }
    const std::shared_ptr<SessionCore>& core() const { return m_core; }
    Runtime& runtime() { return m_runtime; }
    // The supervisor's end of the journal channel, while it is open.
    Sender<SessionEvent>& sender() { return *m_sender; }
    void drop_sender() { m_sender.reset(); }

    void start(std::string nickname = "me") { start_queued({}, std::move(nickname)); }

    // Before starting: the most queued lines one transaction takes.
    void set_max_shared_lines(std::size_t most) { m_max_shared_lines = most; }

    // Starts the journal with `events` already waiting on its channel, as in
    // a history replay: the lines among them are stored together.
    void start_queued(std::vector<SessionEvent> events, std::string nickname = "me") {
        auto [sender, receiver] = make_journal_channel();
        for (auto& event : events) {
            EXPECT_TRUE(sender.try_send(std::move(event))) << "the journal channel is full";
        }
        m_sender.emplace(std::move(sender));
        auto started = start_subscribed_journal(
            m_runtime, 4096, m_profile.handle(), kJournalServer, std::move(nickname),
            saved_casemapping(*m_profile.handle(), kJournalServer), std::move(receiver), m_settings,
            JournalOptions{m_profile.clock(), m_max_shared_lines});
        m_core = std::move(started.core);
        m_subscription = std::move(started.subscribed.subscription);
    }

    // Sends the events and reads the envelopes up to revision `through`.
    std::vector<EventEnvelope> feed(std::vector<SessionEvent> events, std::uint64_t through) {
        send(std::move(events));
        return read(through);
    }

    void send(std::vector<SessionEvent> events) {
        for (auto& event : events) {
            EXPECT_TRUE(m_sender->try_send(std::move(event))) << "the journal channel is full";
        }
    }

    // Closes the journal channel and reads everything up to the end.
    std::vector<EventEnvelope> close() {
        m_sender.reset();
        return read(std::nullopt);
    }

    // Envelopes until revision `through`, or until the stream ends.
    std::vector<EventEnvelope> read(std::optional<std::uint64_t> through) {
        return read_from(m_subscription, through);
    }

    // The same from another subscription to the core.
    std::vector<EventEnvelope> read_from(std::shared_ptr<Subscription> subscription,
                                         std::optional<std::uint64_t> through) {
        auto read_all = [](std::shared_ptr<Subscription> subscription,
                           std::optional<std::uint64_t> last)
            -> asio::awaitable<std::pair<std::vector<EventEnvelope>, BatchKind>> {
            std::vector<EventEnvelope> seen;
            for (;;) {
                if (last && !seen.empty() && seen.back().revision >= *last) {
                    co_return std::pair{std::move(seen), BatchKind::Events};
                }
                Batch batch = co_await subscription->next_batch(256);
                if (batch.kind != BatchKind::Events) {
                    co_return std::pair{std::move(seen), batch.kind};
                }
                for (auto& envelope : batch.events) {
                    // What a line was to the user is the core's to judge and
                    // its tests' to check; these compare what the journal did.
                    envelope.roles = {};
                    seen.push_back(std::move(envelope));
                }
            }
        };
        auto [seen, end] =
            run_to_end(m_runtime.executor(), read_all(std::move(subscription), through));
        m_last_end = end;
        return std::move(seen);
    }

    // How the last read ended: Events while the stream goes on.
    BatchKind last_end() const { return m_last_end; }

    // Every saved line: id, buffer, sender, text, created_at, msgid ("-").
    std::vector<std::string> lines() const {
        return m_profile.rows(
            "SELECT id, buffer, sender, text, created_at, coalesce(msgid, '-') FROM messages "
            "ORDER BY id");
    }

private:
    TestProfile m_profile;
    Runtime m_runtime;
    SettingsHandle m_settings = make_settings_holder();
    std::optional<Sender<SessionEvent>> m_sender;
    std::shared_ptr<SessionCore> m_core;
    std::shared_ptr<Subscription> m_subscription;
    std::size_t m_max_shared_lines = JournalOptions{}.max_shared_lines;
    BatchKind m_last_end = BatchKind::Events;
};

}  // namespace test
}  // namespace vorn
