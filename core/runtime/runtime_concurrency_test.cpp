#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "core/base/fatal_error.hpp"
#include "core/base/thread_role.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/notifier.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/spawn.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using vorn::test::run_to_end;

TEST(Runtime, RunBlockingLeavesTheWorkerAndResumesOnTheStrand) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
    auto strand = runtime.make_strand();
    auto task = [](Strand strand, asio::any_io_executor pool) -> asio::awaitable<std::string> {
        const auto worker = std::this_thread::get_id();
        const auto blocking =
            co_await run_blocking(pool, [] { return std::this_thread::get_id(); });
        EXPECT_NE(blocking, worker);
        EXPECT_TRUE(strand.running_in_this_thread());
        co_await run_blocking(pool, [] {});
        try {
            co_await run_blocking(pool, []() -> int { throw FatalError("store failed"); });
            ADD_FAILURE() << "the exception was swallowed";
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), "store failed");
        }
        EXPECT_TRUE(strand.running_in_this_thread());
        co_return co_await run_blocking(pool, [] { return std::string("row"); });
    };
    EXPECT_EQ(run_to_end(strand, task(strand, runtime.blocking_executor())), "row");
}

asio::awaitable<std::thread::id> this_thread_id() {
    co_return std::this_thread::get_id();
}

// What a task starts from a worker runs beside it (a connection's session and
// journal hand lines to each other without waking another thread), while
// strands and tasks started from outside spread over the workers.
asio::awaitable<bool> starts_stay_on_this_worker(Runtime& runtime) {
    const auto here = std::this_thread::get_id();
    for (int i = 0; i < 4; ++i) {
        const auto on_strand =
            co_await asio::co_spawn(runtime.make_strand(), this_thread_id(), asio::use_awaitable);
        const auto on_executor =
            co_await asio::co_spawn(runtime.executor(), this_thread_id(), asio::use_awaitable);
        if (on_strand != here || on_executor != here) {
            co_return false;
        }
    }
    co_return true;
}

asio::awaitable<std::pair<Strand, Strand>> strands_made_on_the_blocking_pool(Runtime& runtime) {
    auto make = [&runtime] { return std::pair{runtime.make_strand(), runtime.make_strand()}; };
    co_return co_await run_blocking(runtime.blocking_executor(), std::move(make));
}

asio::awaitable<std::pair<asio::any_io_executor, asio::any_io_executor>> executors_in_turn(
    Runtime& runtime) {
    co_return std::pair{runtime.executor_in_turn(), runtime.executor_in_turn()};
}

TEST(Runtime, AWorkersStartsStayOnItsThreadAndOutsideStartsTakeTurns) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    const auto first = run_to_end(runtime.make_strand(), this_thread_id());
    const auto second = run_to_end(runtime.make_strand(), this_thread_id());
    const auto third = run_to_end(runtime.executor(), this_thread_id());
    EXPECT_NE(first, second);
    EXPECT_EQ(first, third);
    EXPECT_NE(first, std::this_thread::get_id());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(run_to_end(runtime.make_strand(), starts_stay_on_this_worker(runtime)));
        EXPECT_TRUE(run_to_end(runtime.executor(), starts_stay_on_this_worker(runtime)));
    }
    // A blocking thread is not a worker: what it starts takes turns too.
    auto [one, other] =
        run_to_end(runtime.make_strand(), strands_made_on_the_blocking_pool(runtime));
    EXPECT_NE(run_to_end(one, this_thread_id()), run_to_end(other, this_thread_id()));
    // Work meant to spread out takes turns even when a worker asks.
    auto [first_turn, second_turn] = run_to_end(runtime.make_strand(), executors_in_turn(runtime));
    EXPECT_NE(run_to_end(first_turn, this_thread_id()), run_to_end(second_turn, this_thread_id()));
}

asio::awaitable<void> fail_fatally(std::atomic<int>& reached) {
    ++reached;
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw FatalError("journal lock poisoned");
}

asio::awaitable<void> keep_going(std::atomic<int>& reached) {
    for (int i = 0; i < 3; ++i) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    ++reached;
}

// Commands run on threads of their own, never on a worker that carries
// connections, and one command waiting in a blocking call does not hold up
// the next: the second finishes while the first still waits.
TEST(Runtime, CommandsRunOffTheWorkersAndOneWaitingHoldsUpNoOther) {
    Runtime runtime({.worker_threads = 1, .blocking_threads = 1, .command_threads = 2});
    EXPECT_TRUE(run_to_end(runtime.executor(),
                           []() -> asio::awaitable<bool> { co_return on_connection_worker(); }()));
    std::promise<void> release;
    auto released = release.get_future().share();
    auto waiting = [](std::shared_future<void> until) -> asio::awaitable<bool> {
        const bool off_workers = !on_connection_worker();
        until.wait();
        co_return off_workers;
    };
    auto first = asio::co_spawn(runtime.command_strand(), waiting(released), asio::use_future);
    auto quick = []() -> asio::awaitable<bool> { co_return !on_connection_worker(); };
    EXPECT_TRUE(run_to_end(runtime.command_strand(), quick()));
    release.set_value();
    EXPECT_TRUE(first.get());
}

TEST(Spawn, AFatalErrorEndsOnlyItsTaskAndItsTextGoesToStandardError) {
    std::atomic<int> reached{0};
    ::testing::internal::CaptureStderr();
    {
        asio::thread_pool pool(2);
        spawn(pool.get_executor(), fail_fatally(reached));
        spawn(pool.get_executor(), keep_going(reached));
        pool.join();
    }
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "journal lock poisoned\n");
    EXPECT_EQ(reached.load(), 2);
}

TEST(Runtime, ShuttingDownDestroysSuspendedTasks) {
    auto [tx, rx] = make_channel<int>(1);
    auto waiter = [](Receiver<int> rx) -> asio::awaitable<void> { (void)co_await rx.receive(); };
    // Holds the only other sender while it waits; destroying it at shutdown
    // wakes the waiters above from inside the shutdown.
    auto holder = [](Sender<int> tx, Notifier never) -> asio::awaitable<void> {
        co_await never.wait();
        (void)tx.try_send(1);
    };
    Notifier never;
    {
        Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        spawn(runtime.make_strand(), waiter(rx));
        spawn(runtime.make_strand(), waiter(rx));
        spawn(runtime.make_strand(), holder(std::move(tx), never));
        auto started = asio::co_spawn(
            runtime.make_strand(), []() -> asio::awaitable<void> { co_return; }(),
            asio::use_future);
        ASSERT_EQ(started.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    }
    // Every task went with the runtime: this receiver is the only end left.
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::closed);
}

// A task may keep a strand of the blocking pool (to run its blocking calls
// one at a time) across a wait that outlives the runtime.
TEST(Runtime, ShuttingDownDestroysATaskHoldingABlockingStrand) {
    auto holder = [](asio::any_io_executor blocking, Notifier never,
                     std::promise<void>& waiting) -> asio::awaitable<void> {
        co_await run_blocking(blocking, [] {});
        waiting.set_value();
        co_await never.wait();
    };
    Notifier never;
    std::promise<void> waiting;
    Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
    spawn(runtime.make_strand(),
          holder(asio::make_strand(runtime.blocking_executor()), never, waiting));
    ASSERT_EQ(waiting.get_future().wait_for(vorn::test::kHangGuard), std::future_status::ready);
}

}  // namespace
}  // namespace vorn
