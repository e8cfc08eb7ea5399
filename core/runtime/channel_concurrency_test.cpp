/*
 * Exercises make_channel's two ends, first on one thread with the non-blocking calls and the
 * counting of handles, then with coroutines on several strands of a Runtime. An end is closed by
 * moving a handle into a scoped local that dies at once, so a test that expects closing must first
 * give up each handle it still holds. Where a test keeps futures itself, it waits for them with
 * kHangGuard before calling get(), so a lost wake-up shows as a failed assertion rather than an
 * endless get().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/spawn.hpp"
#include "core/runtime/timeout.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using vorn::test::run_to_end;

TEST(Channel, TryOperationsReportFullEmptyAndClosed) {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::empty);
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx.try_send(2));
    // The two slots hold 1 and 2, so 3 is refused and must come back inside the error.
    auto full = tx.try_send(3);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, TrySendFailure::full);
    EXPECT_EQ(full.error().item, 3);

    EXPECT_EQ(*rx.try_receive(), 1);
    // Taking 1 freed one slot, so the retried 3 now fits behind 2.
    EXPECT_TRUE(tx.try_send(3));
    EXPECT_EQ(*rx.try_receive(), 2);
    EXPECT_EQ(*rx.try_receive(), 3);
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::empty);
    EXPECT_FALSE(tx.is_closed());
    {
        // Senders are counted: a copy keeps the channel open.
        auto copy = tx;
        { auto gone = std::move(tx); }
        EXPECT_EQ(rx.try_receive().error(), TryReceiveError::empty);
        // tx was moved from above; moving the copy back gives the rest of the test a live sender
        // again.
        tx = std::move(copy);
    }

    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    // The queue is empty here, so only the missing receiver can make this send fail, and the kind
    // must be closed, not full.
    auto closed = tx.try_send(4);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, TrySendFailure::closed);
    EXPECT_EQ(closed.error().item, 4);
}

TEST(Channel, AssigningASenderLeavesItsOldChannelAndJoinsTheNewOne) {
    auto [tx, rx] = make_channel<int>(1);
    auto [other_tx, other_rx] = make_channel<int>(1);
    // The assignment drops the second channel's only sender, so its receiver reads closed, and
    // leaves the first channel with two senders, tx and other_tx.
    other_tx = tx;
    EXPECT_EQ(other_rx.try_receive().error(), TryReceiveError::closed);

    // Assigning a sender to itself, by copy or by move, changes no count.
    auto& same = tx;
    tx = same;
    tx = std::move(same);
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::empty);

    auto moved_to = std::move(tx);
    // moved_to gives up its own sender and takes over the one in other_tx, so the first channel
    // goes from two senders to one and is still open.
    moved_to = std::move(other_tx);
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::empty)
        << "the moved-to sender is the last";
    { auto gone = std::move(moved_to); }
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::closed);
}

TEST(Channel, ZeroCapacityIsFatal) {
    EXPECT_THROW((void)make_channel<int>(0), FatalError);
}

TEST(Channel, LastSenderGoneDeliversEveryQueuedItemBeforeClosed) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [tx, rx] = make_channel<std::string>(8);
    auto copy = tx;
    for (const char* text : {"a", "b", "c", "d", "e"}) {
        ASSERT_TRUE(tx.try_send(text));
    }
    { auto gone = std::move(tx); }
    { auto gone = std::move(copy); }

    // The receiver is a parameter, not a capture, so the coroutine frame owns it for as long as it
    // runs.
    auto drain = [](Receiver<std::string> rx) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> got;
        while (auto item = co_await rx.receive()) {
            got.push_back(*item);
        }
        // Closed stays closed.
        EXPECT_FALSE(co_await rx.receive());
        co_return got;
    };
    const auto got = run_to_end(runtime.make_strand(), drain(std::move(rx)));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// Sends first up to first + count - 1. The sender is taken by value, so each running producer
// keeps the channel open and leaves it when its frame is destroyed.
asio::awaitable<void> produce(Sender<int> tx, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        auto sent = co_await tx.send(i);
        EXPECT_TRUE(sent);
    }
}

TEST(Channel, SendWaitsForRoomAcrossStrandsAndKeepsOrder) {
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    constexpr int kItems = 5000;
    auto [tx, rx] = make_channel<int>(4);
    // Moving tx in makes the producer's handle the last one. A copy left in this test would keep
    // the channel open and the consumer's loop below would never end.
    spawn(runtime.make_strand(), produce(std::move(tx), 0, kItems));
    auto consume = [](Receiver<int> rx) -> asio::awaitable<int> {
        int expected = 0;
        while (auto item = co_await rx.receive()) {
            EXPECT_EQ(*item, expected);
            ++expected;
        }
        // Each item was compared with its position, so this count reaching kItems shows that none
        // is missing at the end either.
        co_return expected;
    };
    EXPECT_EQ(run_to_end(runtime.make_strand(), consume(std::move(rx))), kItems);
}

TEST(Channel, ManyProducersAndConsumersHandOverEachItemExactlyOnce) {
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    constexpr int kConsumers = 3;
    auto [tx, rx] = make_channel<int>(16);
    for (int p = 0; p < kProducers; ++p) {
        // Producer p sends p * 5000 to p * 5000 + 4999. The ranges do not overlap, so item /
        // kPerProducer names the producer: 12345 / 5000 is 2.
        spawn(runtime.make_strand(), produce(tx, p * kPerProducer, kPerProducer));
    }
    { auto last_local = std::move(tx); }

    auto consume = [](Receiver<int> rx) -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto item = co_await rx.receive()) {
            got.push_back(*item);
        }
        co_return got;
    };
    std::vector<std::future<std::vector<int>>> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        // The consumers get copies of one receiver and so compete for the same queue; each item
        // goes to one of them.
        consumers.push_back(asio::co_spawn(runtime.make_strand(), consume(rx), asio::use_future));
    }
    { auto last_local = std::move(rx); }

    std::vector<int> seen(kProducers * kPerProducer, 0);
    for (auto& consumer : consumers) {
        ASSERT_EQ(consumer.wait_for(vorn::test::kHangGuard), std::future_status::ready);
        // Starting at -1 lets item 0, the first of producer 0, pass the strict comparison.
        std::vector<int> last_of_producer(kProducers, -1);
        for (int item : consumer.get()) {
            ++seen.at(item);
            // Each consumer sees any one producer's items in sending order.
            EXPECT_GT(item, last_of_producer[item / kPerProducer]);
            last_of_producer[item / kPerProducer] = item;
        }
    }
    // A count of 0 would mean a lost item, 2 one that was handed over twice.
    for (int count : seen) {
        ASSERT_EQ(count, 1);
    }
}

TEST(Channel, WaitingSenderGetsItsItemBackWhenTheLastReceiverGoes) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [tx, rx] = make_channel<std::string>(1);
    ASSERT_TRUE(tx.try_send("fills the channel"));
    auto blocked = [](Sender<std::string> tx) -> asio::awaitable<std::string> {
        auto sent = co_await tx.send("comes back");
        if (sent) {
            co_return "delivered";
        }
        co_return sent.error().item;
    };
    // The result is the same whether the send is already waiting when the receiver goes or starts
    // only afterwards: the item comes back in the error.
    auto outcome = asio::co_spawn(runtime.make_strand(), blocked(tx), asio::use_future);
    auto waits_closed = asio::co_spawn(
        runtime.make_strand(),
        [](Sender<std::string> tx) -> asio::awaitable<bool> {
            co_await tx.closed();
            co_return tx.is_closed();
        }(tx),
        asio::use_future);
    { auto gone = std::move(rx); }
    ASSERT_EQ(outcome.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "comes back");
    ASSERT_EQ(waits_closed.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    EXPECT_TRUE(waits_closed.get());
}

TEST(Channel, QueuedItemsAreReleasedWhenTheLastReceiverGoes) {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>(4);
    auto item = std::make_shared<int>(7);
    ASSERT_TRUE(tx.try_send(item));
    auto second = rx;
    { auto gone = std::move(rx); }
    // One count is item itself, the other the copy in the queue.
    EXPECT_EQ(item.use_count(), 2) << "another receiver can still take it";
    { auto gone = std::move(second); }
    // tx is still alive here, so the queued copy must go with the last receiver and not wait for
    // the channel's end.
    EXPECT_EQ(item.use_count(), 1);
}

TEST(Channel, AReceiveThatTimesOutTakesNothing) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [tx, rx] = make_channel<int>(4);
    auto task = [](Sender<int> tx, Receiver<int> rx) -> asio::awaitable<void> {
        auto first = co_await timeout(20ms, rx.receive());
        EXPECT_FALSE(first);
        if (!first) {
            EXPECT_EQ(first.error().text(), "deadline has elapsed");
        }
        // Had the timed-out receive still had a claim on the queue, it could swallow this 5 and
        // the second receive would find nothing.
        EXPECT_TRUE(tx.try_send(5));
        auto second = co_await timeout(10s, rx.receive());
        EXPECT_TRUE(second);
        if (second) {
            // The outer result tells whether the deadline held, the inner optional is what
            // receive() gave.
            EXPECT_EQ(*second, std::optional<int>(5));
        }
    };
    run_to_end(runtime.make_strand(), task(tx, rx));
}

}  // namespace
}  // namespace vorn
