/*
 * Runs writers, readers and subscribers of one SessionCore on several threads and checks that no
 * envelope is lost, repeated or reordered. The channel join takes revision 1 and each later topic
 * carries its own number, so a snapshot or an envelope can be checked against its revision.
 * Coroutines on a thread pool collect what a subscription yields and return it through a future,
 * while a plain thread or the test itself applies events. Queue capacities are chosen per test:
 * large enough to hold everything, or small enough to overflow on purpose.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <thread>

#include "core/state/session_core.hpp"

namespace vorn {
namespace {

// Event n sets the topic of #a to "n", so a snapshot names its own revision
// once #a was joined at revision 1.
StoredEvent topic(std::uint64_t n) {
    return StoredEvent{SessionEvent{TopicEvent{"#a", std::to_string(n)}}, {}, false, false, false};
}

// The join uses up revision 1, so callers number their topics from 2 to keep topic and revision
// equal.
std::shared_ptr<SessionCore> core_in_channel() {
    auto core = std::make_shared<SessionCore>(initial_session_state("me", Casemapping::Rfc1459));
    core->apply_event(StoredEvent{SessionEvent{JoinedEvent{"#a"}}, {}, false, false, false});
    return core;
}

// What one reader saw, in order: each envelope's revision and topic, then how
// the stream ended.
struct Seen {
    std::vector<std::uint64_t> revisions;
    std::vector<std::string> topics;
    // Stays Events when the reader stopped because it reached its last revision; otherwise Resync
    // or Closed.
    BatchKind end = BatchKind::Events;
};

// Reads until revision `last`, or until the stream answers resync or closed.
asio::awaitable<Seen> read_until(std::shared_ptr<Subscription> subscription, std::uint64_t last,
                                 std::size_t limit) {
    Seen seen;
    for (;;) {
        Batch batch = co_await subscription->next_batch(limit);
        if (batch.kind != BatchKind::Events) {
            seen.end = batch.kind;
            co_return seen;
        }
        for (const auto& envelope : batch.events) {
            seen.revisions.push_back(envelope.revision);
            seen.topics.push_back(std::get<TopicEvent>(envelope.stored.event.payload).topic);
        }
        // Tested after the whole batch is recorded, so a reader can end past `last`: starting at 2
        // with full batches of 3, it stops for 200 only after taking 202.
        if (seen.revisions.back() >= last) {
            co_return seen;
        }
    }
}

// The coroutine holds the shared pointer by value. The core has only a weak handle, so this keeps
// the queue alive while it is being read.
std::future<Seen> start_reader(asio::thread_pool& pool, std::shared_ptr<Subscription> subscription,
                               std::uint64_t last, std::size_t limit) {
    return asio::co_spawn(pool, read_until(std::move(subscription), last, limit), asio::use_future);
}

void expect_consecutive(const Seen& seen, std::uint64_t first, std::uint64_t last) {
    // Checked first, so the loop below cannot pass on a stream that is merely too short. From 2 to
    // 400 there must be 399 envelopes.
    ASSERT_EQ(seen.revisions.size(), last - first + 1);
    for (std::size_t i = 0; i < seen.revisions.size(); ++i) {
        ASSERT_EQ(seen.revisions[i], first + i);
        ASSERT_EQ(seen.topics[i], std::to_string(first + i));
    }
}

// Applies topics `first` to `last`, one by one or in runs of `run` events.
void apply_topics(SessionCore& core, std::uint64_t first, std::uint64_t last, std::uint64_t run) {
    // The header has no step because both branches advance `n`. The last run may be short: 2 to
    // 1500 in runs of 7 makes 214 full runs and one of a single event.
    for (std::uint64_t n = first; n <= last;) {
        if (run == 1) {
            core.apply_event(topic(n++));
            continue;
        }
        std::vector<StoredEvent> events;
        for (; n <= last && events.size() < run; ++n) {
            events.push_back(topic(n));
        }
        core.apply_events(std::move(events));
    }
}

// A subscription taken while runs are applied starts between two runs.
TEST(SessionCoreConcurrency, SubscribingDuringAppliesShowsNoGapAndNoDuplicate) {
    constexpr std::uint64_t kLast = 1500;
    for (const std::uint64_t run : {1, 7, 64}) {
        SCOPED_TRACE(run);
        asio::thread_pool pool(3);
        auto core = core_in_channel();
        std::thread writer([&] { apply_topics(*core, 2, kLast, run); });
        struct Started {
            std::uint64_t revision;
            std::string topic;
            std::future<Seen> seen;
        };
        std::vector<Started> readers;
        for (int i = 0; i < 30; ++i) {
            // The capacity exceeds the 1499 topics applied, so no reader can overflow, however
            // slow it is.
            auto subscribed = core->subscribe(kLast);
            readers.push_back(Started{subscribed.revision, subscribed.state.channels.at(0).topic,
                                      start_reader(pool, subscribed.subscription, kLast, 7)});
            std::this_thread::yield();
        }
        writer.join();
        core->close_core();  // ends the readers that subscribed after the last event
        for (auto& reader : readers) {
            const std::string expected_topic =
                reader.revision == 1 ? std::string() : std::to_string(reader.revision);
            EXPECT_EQ(reader.topic, expected_topic);
            // Runs begin at revision 2, so with 7 events they end at 8, 15, 22 and so on, each one
            // more than a multiple of 7. Revision 1 precedes the runs, and kLast may end a short
            // one.
            if (run > 1 && reader.revision > 1 && reader.revision < kLast) {
                EXPECT_EQ((reader.revision - 1) % run, 0u) << "a snapshot inside a run";
            }
            const Seen seen = reader.seen.get();
            if (reader.revision < kLast) {
                expect_consecutive(seen, reader.revision + 1, kLast);
            }
        }
    }
}

TEST(SessionCoreConcurrency, OverflowBecomesResyncForEver) {
    constexpr std::size_t kCapacity = 8;
    asio::thread_pool pool(2);
    auto core = core_in_channel();
    auto subscribed = core->subscribe(kCapacity);
    std::atomic<bool> reading{true};
    // Counts the join, so the first topic applied below is 2.
    std::uint64_t applied = 1;

    // A reader that keeps up for a while, then stops reading.
    auto early = start_reader(pool, subscribed.subscription, 200, 3);
    // Polls without blocking, so that events keep coming until the reader has either reached 200
    // or been told to resync.
    while (early.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        core->apply_event(topic(++applied));
    }
    const Seen before = early.get();
    // The writer does not wait for the reader, so an early overflow is a valid outcome and only a
    // stream that reached its target is checked. Its end is read from the stream because the last
    // batch may go past 200.
    if (before.end == BatchKind::Events) {
        expect_consecutive(before, 2, before.revisions.back());
    }
    // With nobody reading, the next capacity + 1 events overflow the queue.
    for (std::size_t i = 0; i <= kCapacity; ++i) {
        core->apply_event(topic(++applied));
    }
    // The publish that overflows the queue also drops its handle, although the test still owns the
    // subscription.
    EXPECT_EQ(core->subscriber_count(), 0u);

    // Asks 50 times while events are still being applied; every answer must be Resync. The lambda
    // takes parameters instead of captures because the coroutine outlives the lambda object, whose
    // captures would be gone on resumption.
    auto late = asio::co_spawn(
        pool,
        [](std::shared_ptr<Subscription> subscription,
           std::atomic<bool>& reading) -> asio::awaitable<int> {
            int resyncs = 0;
            for (int i = 0; i < 50; ++i) {
                const Batch batch = co_await subscription->next_batch(4);
                resyncs += batch.kind == BatchKind::Resync ? 1 : 0;
            }
            reading = false;
            co_return resyncs;
        }(subscribed.subscription, reading),
        asio::use_future);
    while (reading) {
        core->apply_event(topic(++applied));
    }
    EXPECT_EQ(late.get(), 50);
}

TEST(SessionCoreConcurrency, ClosingDrainsQueuedEnvelopesBeforeClosed) {
    constexpr std::uint64_t kLast = 400;
    asio::thread_pool pool(2);
    for (int round = 0; round < 20; ++round) {
        // Every other round publishes in runs.
        const std::uint64_t run = round % 2 == 0 ? 1 : 9;
        auto core = core_in_channel();
        auto subscribed = core->subscribe(kLast);
        // No revision reaches this limit, so the reader stops only when the stream answers
        // something other than events.
        auto reader = start_reader(pool, subscribed.subscription,
                                   std::numeric_limits<std::uint64_t>::max(), 5);
        std::thread writer([&] {
            apply_topics(*core, 2, kLast, run);
            // Closing follows the last apply on the same thread, so all 399 topics were published
            // before it and must still be readable.
            core->close_core();
        });
        writer.join();
        const Seen seen = reader.get();
        EXPECT_EQ(seen.end, BatchKind::Closed);
        expect_consecutive(seen, 2, kLast);
    }
}

// The writer publishes each event only once the reader took the previous one,
// so every publish races the reader's look and its wait. A lost wake-up would
// leave the reader waiting for ever.
TEST(SessionCoreConcurrency, WakeUpBeforeTheWaitIsNotLost) {
    constexpr std::uint64_t kRounds = 3000;
    asio::thread_pool pool(2);
    auto core = core_in_channel();
    auto subscribed = core->subscribe(4);
    // Starts at the join's revision, which lets the writer publish topic 2 at once.
    std::atomic<std::uint64_t> taken{1};
    auto reader = asio::co_spawn(
        pool,
        [](std::shared_ptr<Subscription> subscription,
           std::atomic<std::uint64_t>& taken) -> asio::awaitable<bool> {
            for (std::uint64_t expected = 2; expected <= kRounds; ++expected) {
                const Batch batch = co_await subscription->next_batch(1);
                if (batch.kind != BatchKind::Events || batch.events.size() != 1 ||
                    batch.events[0].revision != expected) {
                    co_return false;
                }
                // Releases the writer for the next event, so at most one envelope is ever queued.
                taken = expected;
            }
            co_return true;
        }(subscribed.subscription, taken),
        asio::use_future);
    for (std::uint64_t n = 2; n <= kRounds; ++n) {
        while (taken.load() != n - 1) {
            std::this_thread::yield();
        }
        core->apply_event(topic(n));
    }
    EXPECT_TRUE(reader.get());
}

TEST(SessionCoreConcurrency, DroppedSubscriptionsAreForgottenAtTheNextPublish) {
    // Fewer events than a kept queue holds, so none of them overflows.
    constexpr std::uint64_t kEvents = 500;
    constexpr std::size_t kCapacity = 1024;
    auto core = core_in_channel();
    std::thread writer([&] {
        for (std::uint64_t n = 2; n <= kEvents; ++n) {
            core->apply_event(topic(n));
        }
    });
    std::vector<std::thread> subscribers;
    std::vector<std::vector<std::shared_ptr<Subscription>>> kept(4);
    for (std::size_t t = 0; t < kept.size(); ++t) {
        // Each thread fills only its own list and the outer vector is never resized, so the lists
        // need no lock.
        subscribers.emplace_back([&core, &keep = kept[t], t] {
            for (int i = 0; i < 300; ++i) {
                auto subscribed = core->subscribe(kCapacity);
                // Each thread keeps 30 of its 300 subscriptions, 120 in all. The others die at the
                // end of the iteration, and threads 0 and 2 close some explicitly first, so both
                // ways of leaving are covered.
                if (i % 10 == 0) {
                    keep.push_back(subscribed.subscription);
                } else if (i % 10 == 1 && t % 2 == 0) {
                    subscribed.subscription->close_subscription();
                }
            }
        });
    }
    for (auto& thread : subscribers) {
        thread.join();
    }
    writer.join();
    // The writer may finish before the last subscriptions are dropped. This publish, with all
    // threads joined, sweeps the remaining dead handles before the count.
    core->apply_event(topic(0));
    std::size_t alive = 0;
    for (const auto& list : kept) {
        alive += list.size();
    }
    EXPECT_EQ(core->subscriber_count(), alive);
}

}  // namespace
}  // namespace vorn
