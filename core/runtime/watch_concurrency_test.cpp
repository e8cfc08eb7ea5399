/*
 * Checks watched values on one thread through try_changed(), then across two strands through the
 * awaiting changed(). Both rest on the shared version and sender count: a receiver looks at the
 * count only when the version is one it has seen.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/runtime.hpp"
#include "core/runtime/watch.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using vorn::test::run_to_end;

TEST(Watch, ChangesAreReportedOnceWithTheLatestValueThenClosed) {
    auto [tx, rx] = make_watch<std::string>("start");
    EXPECT_EQ(rx.value(), "start");
    EXPECT_EQ(rx.try_changed(), std::nullopt);
    tx.send("one");
    tx.send("two");
    auto other = rx;  // a copy keeps its own seen version
    // Two sends took the version from 0 to 2; this call moves the seen version straight to 2, so
    // the next one finds nothing.
    EXPECT_EQ(rx.try_changed(), WatchChange::changed);
    EXPECT_EQ(rx.value(), "two");
    EXPECT_EQ(rx.try_changed(), std::nullopt);

    auto second_sender = tx;
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_changed(), std::nullopt) << "senders are counted";
    second_sender.send("three");
    { auto gone = std::move(second_sender); }
    // The unseen value comes before closed.
    EXPECT_EQ(other.try_changed(), WatchChange::changed);
    EXPECT_EQ(other.value(), "three");
    EXPECT_EQ(other.try_changed(), WatchChange::closed);
    EXPECT_EQ(other.try_changed(), WatchChange::closed);
}

TEST(Watch, AWaiterOnAnotherStrandWakesForASendAndForTheLastSenderLeaving) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [tx, rx] = make_watch(false);
    auto waiter = [](WatchReceiver<bool> rx) -> asio::awaitable<int> {
        int changes = 0;
        while (co_await rx.changed() == WatchChange::changed) {
            EXPECT_TRUE(rx.value());
            ++changes;
        }
        co_return changes;
    };
    auto future = asio::co_spawn(runtime.make_strand(), waiter(rx), asio::use_future);
    // The handler owns the last sender, so destroying it after the send closes the watch. Even if
    // both happen before the waiter looks, it gets the change first, hence a count of one.
    asio::post(runtime.make_strand(), [tx = std::move(tx)]() mutable { tx.send(true); });
    ASSERT_EQ(future.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(future.get(), 1);
}

}  // namespace
}  // namespace vorn
