/*
 * Checks that a Notifier keeps one permit for its copies, and that two coroutines on separate
 * strands can hand control back and forth without losing a wake-up.
 */
#include <gtest/gtest.h>

#include "core/runtime/notifier.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using vorn::test::run_to_end;

TEST(Notifier, ANotifyBeforeTheWaitIsKeptAndSeveralCollapseIntoOne) {
    Notifier notifier;
    EXPECT_FALSE(notifier.try_take());
    notifier.notify();
    notifier.notify();
    notifier.notify();
    Notifier copy = notifier;
    EXPECT_TRUE(copy.try_take()) << "copies share one permit";
    EXPECT_FALSE(notifier.try_take());

    asio::io_context context;
    notifier.notify();
    auto future = asio::co_spawn(context, notifier.wait(), asio::use_future);
    context.run();
    future.get();
    EXPECT_FALSE(notifier.try_take()) << "the wait consumed the permit";
}

// One side notifies first and the other waits first; if both waited first, neither would ever go
// on. Each notify is answered before the next one to the same side, so permits never collapse
// here.
asio::awaitable<void> bounce(Notifier mine, Notifier theirs, int rounds, bool serve_first) {
    for (int i = 0; i < rounds; ++i) {
        if (serve_first) {
            theirs.notify();
            co_await mine.wait();
        } else {
            co_await mine.wait();
            theirs.notify();
        }
    }
}

TEST(Notifier, PingPongBetweenStrandsLosesNoWakeUp) {
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    constexpr int kRounds = 1000;
    Notifier a;
    Notifier b;
    auto first =
        asio::co_spawn(runtime.make_strand(), bounce(a, b, kRounds, true), asio::use_future);
    run_to_end(runtime.make_strand(), bounce(b, a, kRounds, false));
    // The other side's last notify is what ends the first side's last wait, so the first may still
    // be finishing when run_to_end returns.
    ASSERT_EQ(first.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    first.get();
}

}  // namespace
}  // namespace vorn
