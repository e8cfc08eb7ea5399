/*
 * Drives subscribe_server, next_events and unsubscribe against one session core and checks what a
 * subscribed page receives. Tests put events straight into the core with apply_event and read them
 * back through polls that run as tasks on the runtime's command strand. The fixture shares one
 * Views registry between the calls, so ids count up from 1 within a test, and a subscription that
 * ended shows as an entry gone from the map. The cases cover batching, overflow, the lines handed
 * over with a later subscription, and broken locks.
 */
#include "app/commands/events/subscriptions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "core/runtime/spawn.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

// The number goes only into the text, so two calls with the same number build equal events and a
// delivered envelope can be compared with a fresh notice. The field after the event, where a
// stored line carries its id, stays empty.
StoredEvent notice(int number) {
    return StoredEvent{
        SessionEvent{NoticeEvent{"server", "notice " + std::to_string(number), {}, {}, false}},
        {},
        false,
        false,
        false};
}

// The promise is held by value, so it lives in the coroutine frame until the answer is set. The
// registry is only referenced and must outlive the task.
asio::awaitable<void> poll_into(std::shared_ptr<std::promise<Result<NextEvents>>> reply,
                                std::uint64_t id, Views& views) {
    reply->set_value(co_await next_events(id, views));
}

class SubscriptionsTest : public ::testing::Test {
protected:
    SubscriptionsTest() {
        sessions.lock()->emplace(1, test::running_connection(SessionStatus::Connected));
        // A second handle on the core lets a test apply events or close it without going through
        // the sessions map, even once the entry has left it.
        core = sessions.lock()->at(1).core;
    }

    // The reply has two layers: the outer one fails on an error, the inner one is empty when the
    // server is not running. Either case records a test failure and returns 0, which is no
    // subscription's id because the first one handed out is 1.
    std::uint64_t subscribe(std::int64_t id = 1) {
        auto reply = subscribe_server(id, sessions, views);
        EXPECT_TRUE(reply && reply->has_value());
        return (reply && reply->has_value()) ? (*reply)->subscription : 0;
    }

    // A poll running as the dispatcher runs it: a task of the runtime.
    std::future<Result<NextEvents>> start_poll(std::uint64_t id) {
        auto reply = std::make_shared<std::promise<Result<NextEvents>>>();
        auto future = reply->get_future();
        spawn(runtime.command_strand(), poll_into(reply, id, views));
        return future;
    }

    // A poll that hangs aborts the whole program. Returning instead would destroy the registry
    // while the task still refers to it.
    Result<NextEvents> finish(std::future<Result<NextEvents>> pending) {
        if (pending.wait_for(test::kHangGuard) != std::future_status::ready) {
            std::abort();
        }
        return pending.get();
    }

    NextEvents poll(std::uint64_t id) {
        auto reply = finish(start_poll(id));
        EXPECT_TRUE(reply);
        // The failure is already recorded above; the resync only gives the caller a shape to
        // inspect.
        return reply ? std::move(reply).value() : NextEvents{NextEvents::Resync{}};
    }

    // The number of envelopes a poll answered, or -1 for resync and -2 for
    // closed.
    long long poll_count(std::uint64_t id) {
        NextEvents reply = poll(id);
        if (auto* events = std::get_if<NextEvents::Events>(&reply.shape)) {
            return static_cast<long long>(events->events.size());
        }
        return std::holds_alternative<NextEvents::Resync>(reply.shape) ? -1 : -2;
    }

    // Looks into the registry itself, because a poll answers closed both for a subscription that
    // ended and for an id that never existed.
    bool subscribed(std::uint64_t id) { return views.lock()->views.contains(id); }

    // Declared first, so the runtime is built before the maps that its tasks use and destroyed
    // after them.
    Runtime runtime{RuntimeOptions{2, 1}};
    Sessions sessions{kSessionsLockPoisoned};
    Views views{kViewsLockPoisoned};
    std::shared_ptr<SessionCore> core;
};

TEST_F(SubscriptionsTest, AServerThatIsNotRunningAnswersNullAndHandsOutNoId) {
    auto reply = subscribe_server(2, sessions, views);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->has_value());
    // A refused subscription must not use up an id: the counter stays at 0 and the next success
    // gets 1.
    EXPECT_EQ(views.lock()->last_id, 0U);
    EXPECT_EQ(subscribe(), 1U);
}

TEST_F(SubscriptionsTest, TheSnapshotAndTheEventsJoinWithoutAGap) {
    // This event raises the revision to 1 before the subscription, so it belongs to the snapshot.
    // Only the second notice, revision 2, may come through the poll; a repeat or a gap would show
    // in the size or the revision.
    core->apply_event(notice(1));
    auto reply = subscribe_server(1, sessions, views);
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ((*reply)->snapshot.revision, 1U);
    EXPECT_EQ((*reply)->snapshot.state.nickname, "me");
    core->apply_event(notice(2));
    NextEvents events = poll((*reply)->subscription);
    const auto& envelopes = std::get<NextEvents::Events>(events.shape).events;
    ASSERT_EQ(envelopes.size(), 1U);
    EXPECT_EQ(envelopes[0].revision, 2U);
    EXPECT_EQ(envelopes[0].stored, notice(2));
}

TEST_F(SubscriptionsTest, ASecondSubscribeClosesTheFirstsPendingPoll) {
    const std::uint64_t first = subscribe();
    // The poll may or may not have begun waiting when the second subscribe runs. Both orders must
    // end in closed, as no event is queued that it could answer with.
    auto pending = start_poll(first);
    const std::uint64_t second = subscribe();
    EXPECT_EQ(second, first + 1);
    auto reply = finish(std::move(pending));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<NextEvents::Closed>(reply->shape));
    EXPECT_FALSE(subscribed(first));
    EXPECT_TRUE(subscribed(second));
}

TEST_F(SubscriptionsTest, QueuedEventsDrainInBatchesAfterTheCoreCloses) {
    const std::uint64_t id = subscribe();
    // 300 events make one full batch of 256 and a rest of 44. The closed core is reported only by
    // the third poll, once the queue is empty, and that answer also removes the entry.
    for (int i = 0; i < 300; ++i) {
        core->apply_event(notice(i));
    }
    core->close_core();
    EXPECT_EQ(poll_count(id), 256);
    EXPECT_TRUE(subscribed(id));
    EXPECT_EQ(poll_count(id), 44);
    EXPECT_EQ(poll_count(id), -2);
    EXPECT_FALSE(subscribed(id));
    EXPECT_EQ(poll_count(id), -2);
}

TEST_F(SubscriptionsTest, AnOverflowAnswersResyncOnceAndEndsTheEntry) {
    const std::uint64_t id = subscribe();
    // One event more than the 1024 a queue holds. The poll then answers resync in place of the
    // queued events, and the notice applied afterwards must not change that.
    for (int i = 0; i < 1025; ++i) {
        core->apply_event(notice(i));
    }
    core->apply_event(notice(2000));
    EXPECT_EQ(poll_count(id), -1);
    EXPECT_FALSE(subscribed(id));
    EXPECT_EQ(poll_count(id), -2);
}

// The page polls 256 at a time: what it read is never handed over again, and
// what it lost comes with its next subscription, up to that snapshot.
TEST_F(SubscriptionsTest, TheSubscriptionAfterAnOverflowHandsOverEveryLineThePageMissed) {
    // Numbered from 1 on a fresh core, so a line's stored id equals the revision it gets and both
    // can be checked against one counter.
    const auto line = [](int number) {
        return StoredEvent{SessionEvent{MessageEvent{
                               "bob", "#c", "line " + std::to_string(number), 1000, {}, false}},
                           number, false, false, false};
    };
    const std::uint64_t first = subscribe();
    for (int i = 1; i <= 300; ++i) {
        core->apply_event(line(i));
    }
    EXPECT_EQ(poll_count(first), 256);
    for (int i = 301; i <= 1400; ++i) {
        core->apply_event(line(i));
    }
    EXPECT_EQ(poll_count(first), -1);
    // Applied while no subscription exists, since the resync ended the first one. It must still be
    // among the missed lines.
    core->apply_event(line(1401));

    auto reply = subscribe_server(1, sessions, views);
    ASSERT_TRUE(reply && reply->has_value());
    const ServerSubscription& second = **reply;
    EXPECT_EQ(second.snapshot.revision, 1401U);
    ASSERT_TRUE(second.missed.has_value());
    ASSERT_EQ(second.missed->lines.size(), 1401U - 256U);
    for (std::size_t i = 0; i < second.missed->lines.size(); ++i) {
        const MissedLine& missed = second.missed->lines[i];
        ASSERT_EQ(missed.revision, 257U + i);
        EXPECT_EQ(missed.stored_id, static_cast<std::int64_t>(257U + i));
        EXPECT_EQ(missed.buffer, "#c");
    }
    // Newer than the second snapshot, so it arrives through the queue. Once polled it counts as
    // read, and the third subscription has nothing missed.
    core->apply_event(line(1402));
    NextEvents events = poll(second.subscription);
    const auto& envelopes = std::get<NextEvents::Events>(events.shape).events;
    ASSERT_EQ(envelopes.size(), 1U);
    EXPECT_EQ(envelopes[0].revision, 1402U);
    auto again = subscribe_server(1, sessions, views);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_FALSE((*again)->missed.has_value());
}

// The page subscribes only once the connection was started: what the session
// applied before is handed over with that first subscription, once; a page
// that subscribes again (a reload) gets nothing twice.
TEST_F(SubscriptionsTest, TheFirstSubscriptionHandsOverWhatTheSessionAppliedBeforeIt) {
    core->apply_event(StoredEvent{SessionEvent{MessageEvent{"bob", "#c", "early", 1000, {}, false}},
                                  1, false, false, false});
    core->apply_event(StoredEvent{
        SessionEvent{JoinFailedEvent{"#locked", "Cannot join channel"}}, {}, false, false, false});
    // The three events get revisions 1 to 3. The message comes back as a missed line and the
    // failed join as a missed event with revision 2, while the notice is in neither list.
    core->apply_event(notice(1));
    auto reply = subscribe_server(1, sessions, views);
    ASSERT_TRUE(reply && reply->has_value());
    const ServerSubscription& first = **reply;
    ASSERT_TRUE(first.missed.has_value());
    ASSERT_EQ(first.missed->lines.size(), 1U);
    EXPECT_EQ(first.missed->lines[0].text, "early");
    ASSERT_EQ(first.missed->events.size(), 1U);
    EXPECT_EQ(first.missed->events[0].revision, 2U);
    auto again = subscribe_server(1, sessions, views);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_FALSE((*again)->missed.has_value());
}

TEST_F(SubscriptionsTest, ExactlyFullQueuesStillDeliverEverything) {
    const std::uint64_t id = subscribe();
    // Exactly the limit: 1024 events are four batches of 256, with no resync.
    for (int i = 0; i < 1024; ++i) {
        core->apply_event(notice(i));
    }
    EXPECT_EQ(poll_count(id), 256);
    EXPECT_EQ(poll_count(id), 256);
    EXPECT_EQ(poll_count(id), 256);
    EXPECT_EQ(poll_count(id), 256);
}

TEST_F(SubscriptionsTest, AnEndedServerIsDroppedFromSessionsButStillSubscribable) {
    core->close_core();
    // Subscribing still succeeds on a closed core although the entry is gone from the map
    // afterwards. With nothing queued, the first poll answers closed.
    auto reply = subscribe_server(1, sessions, views);
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_FALSE(sessions.lock()->contains(1));
    EXPECT_EQ(poll_count((*reply)->subscription), -2);
}

TEST_F(SubscriptionsTest, UnsubscribeEndsAPendingPollAndIgnoresUnknownIds) {
    const std::uint64_t id = subscribe();
    auto pending = start_poll(id);
    EXPECT_TRUE(unsubscribe(id, views));
    EXPECT_TRUE(std::holds_alternative<NextEvents::Closed>(finish(std::move(pending))->shape));
    // Ending a subscription twice, or one that never existed, succeeds as well, and neither call
    // moves the id counter.
    EXPECT_TRUE(unsubscribe(id, views));
    EXPECT_TRUE(unsubscribe(999, views));
    EXPECT_EQ(poll_count(999), -2);
    EXPECT_EQ(views.lock()->last_id, 1U);
}

TEST_F(SubscriptionsTest, BrokenLocksAnswerConnectionsUnavailable) {
    const std::uint64_t id = subscribe();
    // Broken only after subscribing, which needs the lock intact. The sessions map still works
    // here, so the error comes from the views lock; unsubscribe reports success regardless.
    test::break_lock(views);
    EXPECT_EQ(subscribe_server(1, sessions, views).error().message, "Connections are unavailable.");
    EXPECT_EQ(finish(start_poll(id)).error().message, "Connections are unavailable.");
    EXPECT_TRUE(unsubscribe(id, views));
    test::break_lock(sessions);
    EXPECT_EQ(subscribe_server(1, sessions, views).error().message, "Connections are unavailable.");
}

}  // namespace
}  // namespace vorn
