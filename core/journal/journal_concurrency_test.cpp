// The journal among threads: the journal channel holding the supervisor back
// while the profile is busy, senders ending in any order, subscribers reading
// while the journal writes, and two servers' journals sharing one profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/journal/journal.hpp"
#include "tests/support/journal_test_support.hpp"

namespace vorn {
namespace {

using test::JournalHarness;
using test::kJournalNowMs;
using test::message;

SessionEvent numbered_line(int n) {
    return message("bob", "#c", std::to_string(n));
}

// The texts of the message envelopes, in order.
std::vector<std::string> texts(const std::vector<EventEnvelope>& envelopes) {
    std::vector<std::string> seen;
    for (const auto& envelope : envelopes) {
        if (const auto* m = std::get_if<MessageEvent>(&envelope.stored.event.payload)) {
            seen.push_back(m->text);
        }
    }
    return seen;
}

std::vector<std::string> expected_texts(int first, int count) {
    std::vector<std::string> texts;
    for (int n = first; n < first + count; ++n) {
        texts.push_back(std::to_string(n));
    }
    return texts;
}

void expect_consecutive(const std::vector<EventEnvelope>& envelopes, std::uint64_t first) {
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        ASSERT_EQ(envelopes[i].revision, first + i);
    }
}

TEST(JournalConcurrency, TheSenderWaitsWhileTheProfileIsBusy) {
    JournalHarness journal;
    journal.start();
    // The journal is idle once the first envelope is out.
    ASSERT_EQ(journal.feed({SessionEvent{ConnectedEvent{}}}, 1).size(), 1u);

    int accepted = 0;
    // Holding the database lock stalls the journal's first store task.
    std::optional<ProfileDatabase::Guard> held;
    held.emplace(journal.profile().database().lock());
    // Fill until the journal has taken its one event and the channel is full
    // behind it. The journal takes that event without any store call
    // finishing, so the loop always ends. The first is a notice: its
    // conversation check stalls the journal before it could take the lines
    // queued behind it into one shared store.
    for (;;) {
        auto sent = journal.sender().try_send(
            accepted == 0 ? SessionEvent{NoticeEvent{"bob", "0", std::nullopt, std::nullopt, false}}
                          : numbered_line(accepted));
        if (sent) {
            ++accepted;
            continue;
        }
        ASSERT_EQ(sent.error().kind, TrySendFailure::full);
        if (accepted == static_cast<int>(kJournalChannelCapacity) + 1) {
            break;
        }
        std::this_thread::yield();
    }
    // The journal holds one event and the channel 256: a supervisor's send
    // waits for room, and nothing was lost or published meanwhile.
    auto waiting = asio::co_spawn(journal.runtime().executor(),
                                  journal.sender().send(numbered_line(accepted)), asio::use_future);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(journal.core()->state_snapshot().status, SessionStatus::Connected);

    held.reset();
    EXPECT_TRUE(waiting.get());
    const auto envelopes = journal.read(1 + accepted + 1);
    expect_consecutive(envelopes, 2);
    EXPECT_EQ(texts(envelopes), expected_texts(0, accepted + 1));
    EXPECT_EQ(journal.profile().one("SELECT count(*) FROM messages"), std::to_string(accepted + 1));
}

TEST(JournalConcurrency, TheChannelClosesWhenTheLastSenderIsGone) {
    JournalHarness journal;
    journal.start();
    Sender<SessionEvent> on_connect = journal.sender();
    std::thread supervisor([&] {
        for (int n = 0; n < 100; n += 2) {
            auto sent = test::run_to_end(journal.runtime().executor(),
                                         journal.sender().send(numbered_line(n)));
            ASSERT_TRUE(sent);
        }
        journal.drop_sender();
    });
    std::thread reporter([&, sender = std::move(on_connect)]() mutable {
        for (int n = 1; n < 100; n += 2) {
            auto sent =
                test::run_to_end(journal.runtime().executor(), sender.send(numbered_line(n)));
            ASSERT_TRUE(sent);
        }
    });
    supervisor.join();
    reporter.join();
    const auto envelopes = journal.read(std::nullopt);
    EXPECT_EQ(journal.last_end(), BatchKind::Closed);
    ASSERT_EQ(envelopes.size(), 101u);
    expect_consecutive(envelopes, 1);
    // Each sender's events keep their order; the last is the journal's own.
    std::vector<int> evens;
    std::vector<int> odds;
    for (const auto& text : texts(envelopes)) {
        (std::stoi(text) % 2 == 0 ? evens : odds).push_back(std::stoi(text));
    }
    EXPECT_TRUE(std::is_sorted(evens.begin(), evens.end()));
    EXPECT_TRUE(std::is_sorted(odds.begin(), odds.end()));
    EXPECT_EQ(evens.size() + odds.size(), 100u);
    EXPECT_EQ(envelopes.back().stored, test::connection_ended());
}

// Reads one subscription to its end on the runtime, `limit` envelopes at a
// time at most.
asio::awaitable<std::vector<EventEnvelope>> read_to_end(std::shared_ptr<Subscription> subscription,
                                                        std::size_t limit) {
    std::vector<EventEnvelope> seen;
    for (;;) {
        Batch batch = co_await subscription->next_batch(limit);
        if (batch.kind != BatchKind::Events) {
            co_return seen;
        }
        for (auto& envelope : batch.events) {
            seen.push_back(std::move(envelope));
        }
    }
}

TEST(JournalConcurrency, SubscribersReadWhileTwoJournalsShareTheProfile) {
    test::TestProfile profile;
    profile.set_now_ms(kJournalNowMs);
    profile.add_server(1, "me");
    profile.add_server(2, "me");
    Runtime runtime(RuntimeOptions{3, 2});
    auto settings = make_settings_holder();
    constexpr int kLines = 300;

    std::vector<Sender<SessionEvent>> senders;
    std::vector<std::future<std::vector<EventEnvelope>>> readers;
    for (std::int64_t server : {1, 2}) {
        auto [sender, receiver] = make_journal_channel();
        auto core = start_journal(runtime, profile.handle(), server, "me", Casemapping::Rfc1459,
                                  std::move(receiver), settings, JournalOptions{profile.clock()});
        // A reader taking one envelope at a time lags behind runs of lines.
        for (const std::size_t limit : {1, 16, 256}) {
            readers.push_back(asio::co_spawn(
                runtime.executor(), read_to_end(core->subscribe(kLines + 8).subscription, limit),
                asio::use_future));
        }
        senders.push_back(std::move(sender));
    }
    std::vector<std::thread> supervisors;
    for (auto& sender : senders) {
        supervisors.emplace_back([&runtime, &sender] {
            for (int n = 0; n < kLines; ++n) {
                ASSERT_TRUE(test::run_to_end(runtime.executor(), sender.send(numbered_line(n))));
            }
            Sender<SessionEvent> gone = std::move(sender);
        });
    }
    for (auto& supervisor : supervisors) {
        supervisor.join();
    }
    std::vector<std::vector<EventEnvelope>> seen;
    for (auto& reader : readers) {
        seen.push_back(reader.get());
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(seen[i].size(), static_cast<std::size_t>(kLines) + 1);
        expect_consecutive(seen[i], 1);
        EXPECT_EQ(texts(seen[i]), expected_texts(0, kLines));
        EXPECT_EQ(seen[i], seen[i / 3 * 3]);  // a server's subscribers agree
    }
    EXPECT_EQ(profile.rows("SELECT server_id, count(*), count(DISTINCT text) FROM messages "
                           "GROUP BY server_id"),
              (std::vector<std::string>{"1|300|300", "2|300|300"}));
}

}  // namespace
}  // namespace vorn
