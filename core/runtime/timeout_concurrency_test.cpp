/*
 * Runs one coroutine through timeout() on a single-threaded io_context: a result in time, a timer
 * and a Notifier wait that overrun, and an exception. The cases run in order, because the last
 * Notifier wait relies on what the abandoned one left behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/runtime/notifier.hpp"
#include "core/runtime/timeout.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;

asio::awaitable<int> answer_after(std::chrono::milliseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return 42;
}

asio::awaitable<int> throws_fatal() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw FatalError("broken on purpose");
}

TEST(Timeout, ValueInTimeElapsedOtherwiseAndExceptionsPassThrough) {
    asio::io_context context;
    Notifier never;
    auto task = [](Notifier& never) -> asio::awaitable<void> {
        auto quick = co_await timeout(10s, answer_after(1ms));
        EXPECT_TRUE(quick && *quick == 42);

        // run() returns only when no work is left, so a ten-minute timer left pending would hold
        // the test up.
        auto slow = co_await timeout(5ms, answer_after(10min));
        EXPECT_FALSE(slow);
        EXPECT_EQ(Elapsed::kText, "deadline has elapsed");

        auto stuck = co_await timeout(5ms, never.wait());
        EXPECT_FALSE(stuck);
        // Nobody waits at this point, so the permit has to be kept for the next wait.
        never.notify();
        auto woken = co_await timeout(10s, never.wait());
        EXPECT_TRUE(woken) << "the permit outlived the abandoned wait";

        try {
            (void)co_await timeout(10s, throws_fatal());
            ADD_FAILURE() << "the exception was swallowed";
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), "broken on purpose");
        }
    };
    auto future = asio::co_spawn(context, task(never), asio::use_future);
    context.run();
    // Rethrows whatever escaped the task.
    future.get();
}

}  // namespace
}  // namespace vorn
