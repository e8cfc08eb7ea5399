/*
 * Runs select against channels, an interval, a notifier and deadlines, checking which branch wins
 * and that losing branches keep what they hold. Tests that need several threads build a Runtime,
 * and the outcome comes back through run_to_end or a future. The others drive one io_context on
 * the test's own thread, where run() returns once the coroutine has ended, so a later get() finds
 * its result ready. Channels are mostly kept open by a sender that stays in scope, because a
 * closed channel also makes its branch ready, with an empty item.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/runtime/channel.hpp"
#include "core/runtime/interval.hpp"
#include "core/runtime/notifier.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/select.hpp"
#include "core/runtime/spawn.hpp"
#include "core/runtime/timeout.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using vorn::test::run_to_end;

// What race saw. The flag in_order never recovers: one item out of sequence leaves it false for
// the rest of the run.
struct StressCounts {
    int items = 0;
    int ticks = 0;
    int notifications = 0;
    bool in_order = true;
};

// Owns the sender, so the end of this coroutine closes the channel, and that is how race learns
// there is no more to come. A false result from send ends the feed early.
asio::awaitable<void> feed(Sender<int> tx, int count) {
    for (int i = 0; i < count; ++i) {
        if (!co_await tx.send(i)) {
            co_return;
        }
    }
}

// Only an empty item from the channel ends the loop; ticks and notifications are just counted. The
// interval is built once, outside the loop, so its schedule carries over from one select to the
// next.
asio::awaitable<StressCounts> race(Receiver<int> rx, Notifier notifier) {
    StressCounts counts;
    Interval interval(1ms);
    for (;;) {
        auto won = co_await select(received(rx), ticked(interval), notified(notifier));
        if (won.index() == 0) {
            const auto& item = std::get<0>(won);
            if (!item) {
                co_return counts;
            }
            // The count of items so far is also the next expected value, since feed sends 0, 1, 2
            // and so on: with two items counted, the third must be 2. The comparison therefore has
            // to come before the increment.
            counts.in_order = counts.in_order && *item == counts.items;
            ++counts.items;
        } else if (won.index() == 1) {
            ++counts.ticks;
        } else {
            ++counts.notifications;
        }
    }
}

TEST(Select, RacesAHundredThousandItemsAgainstATimerAndANotifierAndLosesNone) {
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    constexpr int kItems = 100000;
    auto [tx, rx] = make_channel<int>(256);
    Notifier notifier;
    std::atomic<bool> done{false};
    // Another thread keeps notifying for as long as the race runs (paced only
    // so that it does not starve the sanitizer builds).
    std::thread poker([&done, notifier]() mutable {
        while (!done.load()) {
            notifier.notify();
            std::this_thread::sleep_for(50us);
        }
    });
    spawn(runtime.make_strand(), feed(std::move(tx), kItems));
    const auto counts = run_to_end(runtime.make_strand(), race(std::move(rx), notifier));
    // The poker loops until it sees this flag and holds a reference to it, so it must be stopped
    // and joined before the locals go away.
    done = true;
    poker.join();

    EXPECT_EQ(counts.items, kItems);
    EXPECT_TRUE(counts.in_order);
    EXPECT_GT(counts.ticks, 0) << "the first tick is due at once";
}

// Both channels are filled to capacity first, and there are as many rounds as items in one
// channel, so neither can run dry even if it won every round.
TEST(Select, StartsAtARandomBranchSoNoReadySourceStarvesAndLosersKeepTheirItems) {
    constexpr int kEach = 1000;
    auto [tx_a, rx_a] = make_channel<int>(kEach);
    auto [tx_b, rx_b] = make_channel<int>(kEach);
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(tx_a.try_send(i));
        ASSERT_TRUE(tx_b.try_send(i));
    }
    asio::io_context context;
    auto pick = [](Receiver<int>& a, Receiver<int>& b) -> asio::awaitable<std::array<int, 2>> {
        std::array<int, 2> wins{0, 0};
        std::array<int, 2> next{0, 0};
        for (int round = 0; round < kEach; ++round) {
            auto won = co_await select(received(a), received(b));
            const auto& item = won.index() == 0 ? std::get<0>(won) : std::get<1>(won);
            EXPECT_EQ(item, std::optional<int>(next[won.index()]));
            ++next[won.index()];
            ++wins[won.index()];
        }
        co_return wins;
    };
    auto future = asio::co_spawn(context, pick(rx_a, rx_b), asio::use_future);
    context.run();
    const auto wins = future.get();
    EXPECT_GT(wins[0], 0);
    EXPECT_GT(wins[1], 0);
    // Whatever one branch did not take is still queued in order.
    int left = 0;
    for (auto* rx : {&rx_a, &rx_b}) {
        const int index = rx == &rx_a ? 0 : 1;
        // The leftovers start at the number of wins. With wins of 480 and 520, the first channel
        // still holds 480 to 999 and the second 520 to 999, which is 520 + 480 = 1000 items.
        for (int expected = wins[index]; expected < kEach; ++expected, ++left) {
            ASSERT_EQ(*rx->try_receive(), expected);
        }
    }
    EXPECT_EQ(left, kEach);
}

TEST(Select, DisabledBranchesAndDeadlines) {
    asio::io_context context;
    auto [tx, rx] = make_channel<int>(4);
    Notifier notifier;
    notifier.notify();
    auto task = [](Receiver<int>& rx, Notifier& notifier) -> asio::awaitable<void> {
        // A ready but disabled branch never wins; a past deadline is ready.
        for (int round = 0; round < 50; ++round) {
            // The channel is empty but open, so only the deadline branch, index 1, can win.
            // Repeating the round lets the random start fall on different branches, the disabled
            // one included.
            auto won = co_await select(when(false, notified(notifier)),
                                       reached(SteadyClock::now() - 1s), received(rx));
            EXPECT_EQ(won.index(), 1u);
        }
        EXPECT_TRUE(notifier.try_take()) << "the disabled branch kept its permit";
        // A deadline in the future is waited for.
        const auto at = SteadyClock::now() + 20ms;
        // Nothing is ready at first here, so the select has to sleep, and only the deadline can
        // end that wait.
        auto won = co_await select(reached(at), when(true, received(rx)));
        EXPECT_EQ(won.index(), 0u);
        EXPECT_GE(SteadyClock::now(), at);
    };
    // Rethrowing makes an exception from the task come out of context.run() and fail the test
    // instead of being lost.
    asio::co_spawn(context, task(rx, notifier), [](std::exception_ptr e) {
        if (e) {
            std::rethrow_exception(e);
        }
    });
    context.run();
}

TEST(Select, ItemArrivingFromAnotherStrandWakesTheSelect) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [tx, rx] = make_channel<int>(1);
    Notifier idle;
    // The receiver and notifier are parameters, so the coroutine's own frame holds them while it
    // is suspended. A result of -1 means the channel closed without an item, and -2 that the
    // notifier won.
    auto wait = [](Receiver<int> rx, Notifier idle) -> asio::awaitable<int> {
        auto won = co_await select(notified(idle), received(rx));
        co_return won.index() == 1 ? std::get<1>(won).value_or(-1) : -2;
    };
    auto future =
        asio::co_spawn(runtime.make_strand(), wait(std::move(rx), idle), asio::use_future);
    // The send may run before or after the select starts waiting, and both orders must give 42.
    // The sender is destroyed along with this handler, so the queued item must also survive the
    // closing of the channel.
    asio::post(runtime.make_strand(), [tx = std::move(tx)]() mutable { (void)tx.try_send(42); });
    ASSERT_EQ(future.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(future.get(), 42);
}

TEST(Select, ACancelledSelectTakesNothing) {
    asio::io_context context;
    auto [tx, rx] = make_channel<int>(4);
    Notifier notifier;
    auto task = [](Sender<int>& tx, Receiver<int>& rx, Notifier& n) -> asio::awaitable<void> {
        // Nothing is ready, so the limit expires and the select is cancelled while it waits.
        auto first = co_await timeout(10ms, select(received(rx), notified(n)));
        EXPECT_FALSE(first);
        EXPECT_TRUE(tx.try_send(9));
        n.notify();
        // Takes the permit straight back, which shows that the cancelled select did not consume it
        // and leaves the channel as the only ready branch for the second select.
        EXPECT_TRUE(n.try_take());
        auto second = co_await timeout(10s, select(received(rx), notified(n)));
        EXPECT_TRUE(second && second->index() == 0 && std::get<0>(*second) == 9);
    };
    auto future = asio::co_spawn(context, task(tx, rx, notifier), asio::use_future);
    context.run();
    future.get();
}

// With no enabled branch nothing could ever end the wait, so select throws before its first try;
// the future carries the exception to get().
TEST(Select, NoEnabledSourceIsFatal) {
    asio::io_context context;
    Notifier notifier;
    auto future =
        asio::co_spawn(context, select(when(false, notified(notifier))), asio::use_future);
    context.run();
    EXPECT_THROW(future.get(), FatalError);
}

}  // namespace
}  // namespace vorn
