#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/runtime/runtime.hpp"
#include "core/runtime/waker.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using vorn::test::run_to_end;

std::optional<SteadyClock::time_point> no_deadline() {
    return std::nullopt;
}

// Far enough never to come during a test: only the wake-up ends the wait.
std::optional<SteadyClock::time_point> distant_deadline() {
    return SteadyClock::now() + 24h;
}

struct WaitKind {
    const char* name;
    std::optional<SteadyClock::time_point> (*deadline)();
};

constexpr WaitKind kWaitKinds[] = {
    {"WithoutADeadline", no_deadline},
    {"WithADeadline", distant_deadline},
};

// Each round the waiter says it is about to wait, and another thread wakes it
// from that moment on, so the wake-up lands anywhere around the start of the
// wait. A lost wake-up leaves the waiter parked for good.
asio::awaitable<void> wait_rounds(Waker& waker, const WaitKind& kind, int rounds,
                                  std::atomic<int>& asked, const std::atomic<int>& delivered) {
    for (int round = 1; round <= rounds; ++round) {
        asked.store(round);
        asked.notify_one();
        while (delivered.load() < round) {
            co_await waker.wait(kind.deadline());
        }
    }
}

TEST(Waker, AWakeUpRacingTheStartOfAWaitIsNeverLost) {
    constexpr int kRounds = 2000;
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    for (const WaitKind& kind : kWaitKinds) {
        SCOPED_TRACE(kind.name);
        auto strand = runtime.make_strand();
        Waker waker(strand);
        std::atomic<int> asked{0};
        std::atomic<int> delivered{0};
        std::thread waking([&] {
            for (int round = 1; round <= kRounds; ++round) {
                for (int seen = asked.load(); seen < round; seen = asked.load()) {
                    asked.wait(seen);
                }
                delivered.store(round);
                waker.wake();
            }
        });
        run_to_end(strand, wait_rounds(waker, kind, kRounds, asked, delivered));
        waking.join();
    }
}

// One context run from the test thread, and its Waker, for each kind of wait.
class WakerWait : public ::testing::TestWithParam<WaitKind> {
protected:
    // Starts a wait and runs what is ready; a context that ran out of work
    // before has stopped and is restarted first.
    std::future<void> start_wait() {
        context.restart();
        auto waited = asio::co_spawn(context, waker.wait(GetParam().deadline()), asio::use_future);
        context.poll();
        return waited;
    }

    // A wait that only a wake-up ends: nothing was kept for it.
    void expect_parked_until_woken() {
        auto waited = start_wait();
        EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout) << "no wake-up was kept";
        waker.wake();
        context.poll();
        ASSERT_EQ(waited.wait_for(0s), std::future_status::ready);
        waited.get();
    }

    asio::io_context context;
    Waker waker{context.get_executor()};
};

INSTANTIATE_TEST_SUITE_P(Kinds, WakerWait, ::testing::ValuesIn(kWaitKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(WakerWait, AWakeUpBeforeTheWaitIsKeptAndSeveralCollapseIntoOne) {
    waker.wake();
    waker.wake();
    auto first = start_wait();
    ASSERT_EQ(first.wait_for(0s), std::future_status::ready);
    first.get();
    // The two wake-ups before the first wait were one.
    expect_parked_until_woken();
}

TEST_P(WakerWait, APendingWaitKeepsTheContextRunning) {
    auto waited = start_wait();
    // An io_context stops when it runs out of work; the parked coroutine is
    // work that is still to come.
    EXPECT_FALSE(context.stopped());

    std::promise<void> running;
    std::thread runner([&] {
        asio::post(context, [&running] { running.set_value(); });
        context.run();
    });
    running.get_future().wait();
    waker.wake();
    runner.join();
    ASSERT_EQ(waited.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    waited.get();
}

TEST_P(WakerWait, CancellingAPendingWaitEndsItAndTheWakerStaysUsable) {
    asio::cancellation_signal cancel;
    auto cancelled = asio::co_spawn(context, waker.wait(GetParam().deadline()),
                                    asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    context.poll();
    ASSERT_EQ(cancelled.wait_for(0s), std::future_status::timeout);
    cancel.emit(asio::cancellation_type::terminal);
    context.poll();
    ASSERT_EQ(cancelled.wait_for(0s), std::future_status::ready);
    try {
        cancelled.get();
        ADD_FAILURE() << "the cancelled wait returned";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    // The cancellation left no wake-up behind.
    expect_parked_until_woken();
}

// The frame of the waiting coroutine holds `alive`; only destroying the
// frame lets the count drop back.
asio::awaitable<void> wait_holding(std::shared_ptr<int> alive, Waker& waker,
                                   std::optional<SteadyClock::time_point> deadline) {
    co_await waker.wait(deadline);
    ADD_FAILURE() << "the wait ended although nobody woke it";
    (void)alive;
}

asio::awaitable<void> wait_on_own_waker(std::shared_ptr<int> alive,
                                        std::optional<SteadyClock::time_point> deadline) {
    Waker waker(co_await asio::this_coro::executor);
    co_await waker.wait(deadline);
    ADD_FAILURE() << "the wait ended although nobody woke it";
    (void)alive;
}

TEST(Waker, AContextDestroyedUnderAPendingWaitDestroysTheCoroutine) {
    for (const WaitKind& kind : kWaitKinds) {
        SCOPED_TRACE(kind.name);
        auto alive = std::make_shared<int>(0);
        {
            asio::io_context context;
            asio::co_spawn(context, wait_on_own_waker(alive, kind.deadline()), asio::detached);
            context.poll();
            ASSERT_EQ(alive.use_count(), 2);
        }
        EXPECT_EQ(alive.use_count(), 1);
    }
    // A Waker kept outside the coroutine outlives the context, and a wake-up
    // after the context has gone finds nothing to resume.
    auto alive = std::make_shared<int>(0);
    std::optional<Waker> outliving;
    {
        asio::io_context context;
        outliving.emplace(context.get_executor());
        asio::co_spawn(context, wait_holding(alive, *outliving, std::nullopt), asio::detached);
        context.poll();
        ASSERT_EQ(alive.use_count(), 2);
    }
    EXPECT_EQ(alive.use_count(), 1);
    outliving->wake();
}

}  // namespace
}  // namespace vorn
