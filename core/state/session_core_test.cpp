/*
 * Checks how a SessionCore applies events, hands out snapshots and feeds its subscribers' bounded
 * queues, and what it keeps for a reader that fell behind. The tests build StoredEvents with small
 * helpers, apply them singly or as a run, and compare the revisions that next_batch gives back. An
 * applied event takes the next revision, counted from 1 unless the core was given another start,
 * so expected numbers follow from counting events. Reads run on a private io_context polled by
 * hand, so a read that would wait shows as an empty optional instead of blocking the test.
 */
#include "core/state/session_core.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <limits>
#include <optional>

#include "core/base/fatal_error.hpp"

namespace vorn {
namespace {

// The number becomes the topic text, so on a new core that gets topic(1), topic(2) and so on,
// revision and text run together.
StoredEvent topic(int n) {
    return StoredEvent{SessionEvent{TopicEvent{"#a", std::to_string(n)}}, {}, false, false, false};
}

StoredEvent joined(std::string channel) {
    return StoredEvent{SessionEvent{JoinedEvent{std::move(channel)}}, {}, false, false, false};
}

SessionState fresh() {
    return initial_session_state("me", Casemapping::Rfc1459);
}

// Drives next_batch on one thread: the answer, or nothing while it waits.
class Reader {
public:
    // Starts one read and runs it as far as it can go, so an answer already queued is there when
    // the constructor returns. The completion handler captures this, so a Reader must stay where
    // it was built; its io_context member rules out copying and moving.
    Reader(Subscription& subscription, std::size_t limit) {
        asio::co_spawn(m_context, subscription.next_batch(limit),
                       [this](std::exception_ptr failure, Batch batch) {
                           // Rethrowing lets the exception leave m_context.poll() and reach the
                           // test; otherwise a failed read would look like one that still waits.
                           if (failure) {
                               std::rethrow_exception(failure);
                           }
                           m_batch = std::move(batch);
                       });
        poll();
    }

    std::optional<Batch> poll() {
        // An io_context that ran out of work stays stopped, and a further poll would return
        // without running a handler. Restarting first lets a test poll repeatedly.
        m_context.restart();
        m_context.poll();
        return m_batch;
    }

private:
    asio::io_context m_context;
    std::optional<Batch> m_batch;
};

Batch read(Subscription& subscription, std::size_t limit = 256) {
    Reader reader(subscription, limit);
    auto batch = reader.poll();
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // and an empty Batch is returned. Its kind is Events, so a caller expecting Resync or Closed
    // fails as well.
    EXPECT_TRUE(batch.has_value()) << "the read would wait";
    return batch.value_or(Batch{});
}

std::vector<std::uint64_t> revisions(const Batch& batch) {
    std::vector<std::uint64_t> numbers;
    for (const auto& envelope : batch.events) {
        numbers.push_back(envelope.revision);
    }
    return numbers;
}

TEST(SessionCore, FreshCoreSnapshotIsTheInitialState) {
    SessionCore core(fresh());
    EXPECT_EQ(core.state_snapshot(), fresh());
    EXPECT_FALSE(core.is_closed());
    const auto subscribed = core.subscribe(4);
    EXPECT_EQ(subscribed.revision, 0u);
    EXPECT_EQ(subscribed.state, fresh());
}

TEST(SessionCore, SnapshotsAreIndependentCopies) {
    SessionCore core(fresh());
    core.apply_event(joined("#a"));
    SessionState held = core.state_snapshot();
    held.joined.clear();
    held.nickname = "changed";
    EXPECT_EQ(core.state_snapshot().joined, std::vector<std::string>{"#a"});
    EXPECT_EQ(core.state_snapshot().nickname, "me");
}

TEST(SessionCore, SubscriberReceivesEveryLaterEnvelopeInOrder) {
    SessionCore core(fresh());
    core.apply_event(joined("#a"));
    auto subscribed = core.subscribe(16);
    // The join took revision 1 before the subscription, so it shows in the snapshot and not in the
    // queue. The queue starts at 2, which leaves neither a gap nor an overlap.
    EXPECT_EQ(subscribed.revision, 1u);
    EXPECT_EQ(subscribed.state.joined, std::vector<std::string>{"#a"});
    for (int n = 2; n <= 4; ++n) {
        core.apply_event(topic(n));
    }
    const Batch batch = read(*subscribed.subscription);
    EXPECT_EQ(batch.kind, BatchKind::Events);
    EXPECT_EQ(revisions(batch), (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_EQ(batch.events[0], (EventEnvelope{2, topic(2), {}}));
    EXPECT_EQ(core.state_snapshot().channels[0].topic, "4");
}

TEST(SessionCore, BatchSizeFollowsTheLimit) {
    // take_ready raises the limit to at least 1 and cuts it to what is queued: with three
    // envelopes, 0 gives one, 2 gives two and 256 gives three.
    const struct {
        std::size_t limit;
        std::vector<std::uint64_t> first;
    } cases[] = {{0, {1}}, {1, {1}}, {2, {1, 2}}, {256, {1, 2, 3}}};
    for (const auto& c : cases) {
        SessionCore core(fresh());
        auto subscribed = core.subscribe(8);
        for (int n = 1; n <= 3; ++n) {
            core.apply_event(topic(n));
        }
        EXPECT_EQ(revisions(read(*subscribed.subscription, c.limit)), c.first) << c.limit;
    }
}

TEST(SessionCore, ReadWaitsUntilAnEnvelopeArrives) {
    SessionCore core(fresh());
    auto subscribed = core.subscribe(4);
    Reader reader(*subscribed.subscription, 256);
    // The constructor has already polled once, so the coroutine is waiting on the notifier by now.
    // The event wakes it, but it continues only inside the next poll.
    EXPECT_FALSE(reader.poll());
    core.apply_event(topic(1));
    const auto batch = reader.poll();
    ASSERT_TRUE(batch);
    EXPECT_EQ(revisions(*batch), std::vector<std::uint64_t>{1});
}

TEST(SessionCore, OverflowEmptiesTheQueueAndAnswersResyncForEver) {
    SessionCore core(fresh());
    auto subscribed = core.subscribe(2);
    // Capacity 2 holds revisions 1 and 2. Revision 3 finds the queue full, which empties it and
    // makes deliver answer Drop, so the core forgets the subscriber while the test still holds the
    // handle.
    core.apply_event(topic(1));
    core.apply_event(topic(2));
    EXPECT_EQ(core.subscriber_count(), 1u);
    core.apply_event(topic(3));
    EXPECT_EQ(core.subscriber_count(), 0u);
    core.apply_event(topic(4));
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(read(*subscribed.subscription).kind, BatchKind::Resync);
    }
    // The core no longer knows this subscription, and take_ready looks at overflowed before closed
    // anyway, so the end of the core does not hide that envelopes were lost.
    core.close_core();
    EXPECT_EQ(read(*subscribed.subscription).kind, BatchKind::Resync);
}

TEST(SessionCore, ClosingKeepsQueuedEnvelopesReadableThenAnswersClosed) {
    SessionCore core(fresh());
    auto subscribed = core.subscribe(8);
    core.apply_event(topic(1));
    core.apply_event(topic(2));
    core.close_core();
    EXPECT_TRUE(core.is_closed());
    EXPECT_EQ(core.subscriber_count(), 0u);
    // close_by_core only marks the queue, and take_ready hands out envelopes before it looks at
    // closed. One read takes 1 and 2; the following ones answer Closed.
    EXPECT_EQ(revisions(read(*subscribed.subscription)), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(read(*subscribed.subscription).kind, BatchKind::Closed);
    EXPECT_EQ(read(*subscribed.subscription).kind, BatchKind::Closed);
}

TEST(SessionCore, ClosingWakesAWaitingReader) {
    SessionCore core(fresh());
    auto subscribed = core.subscribe(8);
    Reader reader(*subscribed.subscription, 256);
    EXPECT_FALSE(reader.poll());
    core.close_core();
    const auto batch = reader.poll();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->kind, BatchKind::Closed);
}

TEST(SessionCore, SubscribingToAClosedCore) {
    SessionCore core(fresh());
    core.apply_event(joined("#a"));
    core.close_core();
    // A closed core still gives its snapshot and revision. The subscription starts out closed with
    // an empty queue and is not counted, so its first read answers at once instead of waiting.
    auto subscribed = core.subscribe(8);
    EXPECT_EQ(subscribed.revision, 1u);
    EXPECT_EQ(subscribed.state.joined, std::vector<std::string>{"#a"});
    EXPECT_EQ(core.subscriber_count(), 0u);
    EXPECT_EQ(read(*subscribed.subscription).kind, BatchKind::Closed);
}

TEST(SessionCore, ClosingASubscriptionDropsItsQueueAndWakesItsReader) {
    SessionCore core(fresh());
    auto subscribed = core.subscribe(8);
    core.apply_event(topic(1));
    subscribed.subscription->close_subscription();
    // Unlike closing by the core, close_subscription clears the queue, so revision 1 is gone and
    // the first answer is Closed.
    EXPECT_EQ(read(*subscribed.subscription).kind, BatchKind::Closed);

    auto waiting = core.subscribe(8);
    Reader reader(*waiting.subscription, 256);
    EXPECT_FALSE(reader.poll());
    waiting.subscription->close_subscription();
    ASSERT_TRUE(reader.poll());
    EXPECT_EQ(reader.poll()->kind, BatchKind::Closed);

    // The core lets go of both handles at the next publish.
    EXPECT_EQ(core.subscriber_count(), 2u);
    core.apply_event(topic(2));
    EXPECT_EQ(core.subscriber_count(), 0u);
    EXPECT_EQ(read(*waiting.subscription).kind, BatchKind::Closed);
}

TEST(SessionCore, DroppedSubscriptionIsForgottenWithoutDisturbingOthers) {
    SessionCore core(fresh());
    auto first = core.subscribe(8);
    auto middle = core.subscribe(8);
    auto last = core.subscribe(8);
    core.apply_event(topic(1));
    // Only the test's handle goes away here. The count stays at 3 until the next publish finds the
    // subscription gone, and removing the middle entry must leave its neighbours with their full
    // sequence.
    middle.subscription.reset();
    EXPECT_EQ(core.subscriber_count(), 3u);
    core.apply_event(topic(2));
    EXPECT_EQ(core.subscriber_count(), 2u);
    for (auto* subscribed : {&first, &last}) {
        const Batch batch = read(*subscribed->subscription);
        EXPECT_EQ(revisions(batch), (std::vector<std::uint64_t>{1, 2}));
        EXPECT_EQ(batch.events[1].stored, topic(2));
    }
}

TEST(SessionCore, FatalErrors) {
    SessionCore core(fresh());
    // A queue of capacity 0 would overflow on its first envelope, so asking for one is a fatal
    // error.
    try {
        (void)core.subscribe(0);
        FAIL() << "capacity 0 was accepted";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "queue capacity must be positive");
    }
    EXPECT_FALSE(core.is_closed());  // the lock was never taken

    // Starting one below the maximum leaves room for a single event: topic(1) takes the maximum
    // and topic(2) has no number left. The refused event is not queued, so the read below finds
    // exactly one envelope.
    SessionCore last(fresh(), std::numeric_limits<std::uint64_t>::max() - 1);
    auto subscribed = last.subscribe(4);
    last.apply_event(topic(1));
    try {
        last.apply_event(topic(2));
        FAIL() << "the revision wrapped";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "revision exhausted");
    }
    const Batch batch = read(*subscribed.subscription);
    EXPECT_EQ(revisions(batch),
              std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()});
    // The journal stopped while holding the core lock: later holders fail.
    try {
        (void)last.state_snapshot();
        FAIL() << "the lock was not poisoned";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "core lock poisoned");
    }
}

// What one subscriber holds after a script: the answers of its reads until
// it would wait, resync or closed.
std::vector<Batch> drain(Subscription& subscription) {
    std::vector<Batch> batches;
    // Resync and Closed repeat on every read, so the loop has to stop at the first of them. On an
    // open queue the last Reader is destroyed while its read still waits, and the subscription
    // must stay usable: the run test below drains one twice.
    for (;;) {
        Reader reader(subscription, 256);
        auto batch = reader.poll();
        if (!batch) {
            return batches;
        }
        batches.push_back(*batch);
        if (batch->kind != BatchKind::Events) {
            return batches;
        }
    }
}

// A run applied together leaves every subscriber (slow, closed, dropped or
// keeping up) exactly where the same events applied one by one leave it.
TEST(SessionCore, ARunPublishesAsTheSameEventsOneByOne) {
    // Five events split these capacities: 1 to 4 overflow, 5 is filled exactly, and 6 and 64 have
    // room left.
    const std::size_t capacities[] = {1, 2, 3, 4, 5, 6, 64};
    for (const bool as_run : {false, true}) {
        SCOPED_TRACE(as_run ? "run" : "one by one");
        SessionCore core(fresh());
        core.apply_event(joined("#a"));
        std::vector<std::shared_ptr<Subscription>> subscriptions;
        for (const std::size_t capacity : capacities) {
            subscriptions.push_back(core.subscribe(capacity).subscription);
        }
        auto closed = core.subscribe(8).subscription;
        closed->close_subscription();
        core.subscribe(8).subscription.reset();  // dropped by its owner
        ASSERT_EQ(core.subscriber_count(), std::size(capacities) + 2);

        std::vector<StoredEvent> run;
        for (int n = 1; n <= 5; ++n) {
            run.push_back(topic(n));
        }
        if (as_run) {
            core.apply_events(run);
        } else {
            for (auto& stored : run) {
                core.apply_event(stored);
            }
        }
        // Capacities 1 to 4 overflowed and, with the closed and dropped ones,
        // are forgotten.
        EXPECT_EQ(core.subscriber_count(), 3u);
        EXPECT_EQ(core.state_snapshot().channels[0].topic, "5");
        for (std::size_t i = 0; i < subscriptions.size(); ++i) {
            SCOPED_TRACE(capacities[i]);
            const auto batches = drain(*subscriptions[i]);
            ASSERT_EQ(batches.size(), 1u);
            if (capacities[i] < run.size()) {
                EXPECT_EQ(batches[0].kind, BatchKind::Resync);
                continue;
            }
            // The join took revision 1, so topic(n) carries revision n + 1 and the fifth event is
            // 6.
            EXPECT_EQ(revisions(batches[0]), (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));
            EXPECT_EQ(batches[0].events[4], (EventEnvelope{6, topic(5), {}}));
        }
        EXPECT_EQ(drain(*closed), (std::vector<Batch>{Batch{BatchKind::Closed, {}}}));
        // Later envelopes follow on without a gap.
        core.apply_events({topic(6), topic(7)});
        EXPECT_EQ(revisions(drain(*subscriptions.back()).at(0)),
                  (std::vector<std::uint64_t>{7, 8}));
    }
}

TEST(SessionCore, ARunWakesAWaitingReaderOnceWithEveryEnvelope) {
    SessionCore core(fresh());
    auto subscribed = core.subscribe(8);
    Reader reader(*subscribed.subscription, 256);
    EXPECT_FALSE(reader.poll());
    core.apply_events({});  // nothing to publish: the reader keeps waiting
    EXPECT_FALSE(reader.poll());
    core.apply_events({topic(1), topic(2), topic(3)});
    // The Reader makes a single next_batch call, so all three envelopes have to be in that one
    // answer. deliver queues the whole span under one lock and wakes the reader after releasing
    // it.
    const auto batch = reader.poll();
    ASSERT_TRUE(batch);
    EXPECT_EQ(revisions(*batch), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(SessionCore, ARunThatExhaustsTheRevisionPublishesWhatFitsThenFails) {
    // Two revisions are left: topic(1) takes the maximum minus 1, topic(2) the maximum, and
    // topic(3) fails. The two that fit stay readable although the call throws.
    SessionCore core(fresh(), std::numeric_limits<std::uint64_t>::max() - 2);
    auto subscribed = core.subscribe(8);
    try {
        core.apply_events({topic(1), topic(2), topic(3)});
        FAIL() << "the revision wrapped";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "revision exhausted");
    }
    EXPECT_EQ(revisions(read(*subscribed.subscription)),
              (std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max() - 1,
                                          std::numeric_limits<std::uint64_t>::max()}));
    EXPECT_THROW((void)core.state_snapshot(), FatalError);
}

StoredEvent stored(SessionEvent::Payload payload) {
    return StoredEvent{SessionEvent{std::move(payload)}, {}, false, false, false};
}

// A refusal that comes before the interface subscribes lies at or below the
// snapshot's revision, so only the snapshot can tell it.
TEST(SessionCore, TheSnapshotCarriesANicknameRefusedBeforeTheWelcome) {
    const StoredEvent refused = stored(NicknameFailedEvent{"newbie", "in use"});
    const NicknameRefusal newbie{"newbie", "in use"};
    // Each case is a whole event history applied as one run. A refusal survives only if no
    // welcome, loss, disconnect or reconnect follows it, and it is not recorded at all while
    // connected or after the session has ended.
    const struct {
        const char* name;
        std::vector<StoredEvent> events;
        std::optional<NicknameRefusal> expected;
    } cases[] = {
        {"none at first", {}, std::nullopt},
        {"refused while registering", {refused}, newbie},
        {"the last refusal", {stored(NicknameFailedEvent{"first", "taken"}), refused}, newbie},
        {"cleared by the welcome", {refused, stored(ConnectedEvent{})}, std::nullopt},
        {"a refused change after the welcome", {stored(ConnectedEvent{}), refused}, std::nullopt},
        {"cleared when the connection is lost",
         {refused, stored(ConnectionLostEvent{"gone"})},
         std::nullopt},
        {"cleared when disconnected",
         {refused, stored(DisconnectedEvent{"stopped"})},
         std::nullopt},
        {"cleared when reconnecting",
         {refused, stored(ReconnectingEvent{"gone", 1, 5})},
         std::nullopt},
        {"refused while registering again",
         {stored(ConnectedEvent{}), stored(ConnectionLostEvent{"gone"}),
          stored(ReconnectingEvent{"gone", 1, 5}), refused},
         newbie},
        {"none once the session has ended",
         {stored(DisconnectedEvent{"stopped"}), refused},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SessionCore core(fresh());
        core.apply_events(c.events);
        EXPECT_EQ(core.subscribe(4).state.nickname_refusal, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

StoredEvent line(std::string sender, std::string target, std::string text,
                 std::optional<std::int64_t> id = {}) {
    MessageEvent message{std::move(sender), std::move(target), std::move(text), 1000, {}, false};
    return StoredEvent{SessionEvent{std::move(message)}, id, false, false, false};
}

std::vector<std::uint64_t> revisions(const std::vector<MissedLine>& lines) {
    std::vector<std::uint64_t> numbers;
    for (const auto& missed : lines) {
        numbers.push_back(missed.revision);
    }
    return numbers;
}

// What the lost lines were to the user is judged as each was applied: a
// nickname changed among them counts from the change on.
TEST(SessionCore, AfterAnOverflowTheNextSubscriptionHandsOverTheMissedLines) {
    SessionCore core(fresh());
    auto first = core.subscribe(4);
    core.apply_event(line("bob", "#a", "seen", 1));
    // Reading revision 1 takes it out of the queue, so it is not among the missed lines later.
    // Revisions 2 to 5 then fill the capacity of 4.
    ASSERT_EQ(revisions(read(*first.subscription)), (std::vector<std::uint64_t>{1}));

    StoredEvent mention = line("bob", "#a", "hi me", 2);
    mention.mentioned = true;
    mention.monitored = true;
    core.apply_event(std::move(mention));            // 2
    core.apply_event(line("Bob", "ME", "psst", 3));  // 3: to the user alone
    core.apply_event(topic(1));                      // 4: no line
    core.apply_event(StoredEvent{SessionEvent{NicknameChangedEvent{"me2"}},
                                 {},
                                 false,
                                 false,
                                 false});                   // 5, and the queue is full
    StoredEvent replayed = line("carol", "me2", "old", 6);  // 6 overflows
    std::get<MessageEvent>(replayed.event.payload).replayed = true;
    core.apply_event(std::move(replayed));
    // The overflow at 6 removed the only subscriber, so 7 to 9 never enter a queue; the core has
    // to collect them itself until someone subscribes.
    core.apply_event(line("*", "#a", "<- dave has quit", 7));  // 7: a channel's system line
    core.apply_event(line("*", "*", "Connection lost.", 8));   // 8: the server's
    StoredEvent unsaved = line("me2", "#b", "mine");           // 9: not saved
    unsaved.storage_failed = true;
    core.apply_event(std::move(unsaved));
    EXPECT_EQ(read(*first.subscription).kind, BatchKind::Resync);

    auto second = core.subscribe(4);
    EXPECT_EQ(second.revision, 9u);
    ASSERT_TRUE(second.missed.has_value());
    const MissedLines& missed = *second.missed;
    // Revisions 4 and 5 are not lines, and 7 appears only in buffers. The server's system line at
    // 8 is kept whole, unlike the channel's.
    EXPECT_EQ(revisions(missed.lines), (std::vector<std::uint64_t>{2, 3, 6, 8, 9}));
    // The system line is kept only as its conversation, saved from its id on.
    EXPECT_EQ(missed.buffers, (std::vector<MissedBuffer>{{"#a", false, false, 7}}));
    EXPECT_EQ(missed.dropped, 0u);
    EXPECT_EQ(
        missed.lines[0],
        (MissedLine{2, 2, false, "#a", "bob", "hi me", 1000, {}, false, false, true, true, false}));
    // "ME" equals "me" under the core's case mapping, so the line is direct, and its buffer is the
    // sender's name as spelled in the message, not the target.
    EXPECT_EQ(missed.lines[1].buffer, "Bob");
    EXPECT_TRUE(missed.lines[1].direct);
    EXPECT_EQ(missed.lines[2].buffer, "carol");
    EXPECT_TRUE(missed.lines[2].direct);
    EXPECT_TRUE(missed.lines[2].replayed);
    EXPECT_EQ(missed.lines[3].buffer, "*");
    EXPECT_EQ(
        missed.lines[4],
        (MissedLine{9, {}, true, "#b", "me2", "mine", 1000, {}, true, false, false, false, false}));

    // From the new snapshot on, lines come as envelopes again, and nothing
    // is handed over twice.
    core.apply_event(line("bob", "#a", "live", 10));
    EXPECT_EQ(revisions(read(*second.subscription)), (std::vector<std::uint64_t>{10}));
    EXPECT_FALSE(core.subscribe(4).missed.has_value());
}

TEST(SessionCore, BeyondTheBoundTheOldestMissedLinesAreCountedAndTheirConversationsNamed) {
    SessionCore core(fresh());
    auto first = core.subscribe(1);
    core.apply_event(line("bob", "#early", "queued", 1));
    for (std::size_t i = 0; i < kMissedLinesKept + 2; ++i) {
        core.apply_event(line("bob", "#late", "flood"));
    }
    const auto second = core.subscribe(1);
    ASSERT_TRUE(second.missed.has_value());
    EXPECT_EQ(second.missed->lines.size(), kMissedLinesKept);
    // There are 1 + kMissedLinesKept + 2 lines, three above the bound, so the "#early" line and
    // the two oldest "#late" ones are dropped.
    EXPECT_EQ(second.missed->dropped, 3u);
    // With its line dropped, "#early" is known only from this list, which still gives its id 1.
    // The "#late" lines had no id, so that entry has none.
    EXPECT_EQ(second.missed->buffers,
              (std::vector<MissedBuffer>{{"#early", true, false, 1}, {"#late", true, false}}));
    EXPECT_EQ(second.missed->lines.back().revision, second.revision);
}

}  // namespace
}  // namespace vorn
