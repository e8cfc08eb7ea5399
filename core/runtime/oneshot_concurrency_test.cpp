/*
 * Checks the one-shot pair across strands and on one thread: a value arrives once, and each end
 * learns when the other has gone. Ends are dropped by moving them into something that is then
 * destroyed, or by assigning over them.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "core/runtime/oneshot.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using vorn::test::run_to_end;

TEST(Oneshot, TheValueCrossesStrandsOnce) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [reply, answer] = make_oneshot<std::string>();
    auto waiter = [](OneshotReceiver<std::string> answer) -> asio::awaitable<std::string> {
        auto value = co_await answer.receive();
        // receive() emptied the state and send() had marked the sender as gone, so a second look
        // finds closed, not empty.
        EXPECT_EQ(answer.try_receive().error(), TryReceiveError::closed) << "used up";
        co_return value.value_or("none");
    };
    auto future =
        asio::co_spawn(runtime.make_strand(), waiter(std::move(answer)), asio::use_future);
    asio::post(runtime.make_strand(), [reply = std::move(reply)]() mutable {
        EXPECT_FALSE(reply.is_closed());
        EXPECT_TRUE(reply.send("SentLine"));
        // send() releases the sender's state, so it reads closed from then on, whatever the
        // receiver does.
        EXPECT_TRUE(reply.is_closed());
    });
    ASSERT_EQ(future.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(future.get(), "SentLine");
}

TEST(Oneshot, ASenderGoneWithoutAnswerGivesClosed) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [reply, answer] = make_oneshot<int>();
    // receive() works through a pointer to answer, so answer has to outlive the coroutine.
    auto future = asio::co_spawn(runtime.make_strand(), answer.receive(), asio::use_future);
    // The handler does nothing; destroying it destroys the captured sender unsent, and that wakes
    // the receiver.
    asio::post(runtime.make_strand(), [reply = std::move(reply)] {});
    ASSERT_EQ(future.wait_for(vorn::test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(future.get(), std::nullopt);
}

TEST(Oneshot, SendingToAGoneReceiverHandsTheValueBack) {
    auto [reply, answer] = make_oneshot<std::string>();
    EXPECT_EQ(answer.try_receive().error(), TryReceiveError::empty);
    { auto gone = std::move(answer); }
    EXPECT_TRUE(reply.is_closed());
    auto sent = reply.send("unheard");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().item, "unheard");
}

// One value, one answer: neither end can be copied.
static_assert(!std::is_copy_constructible_v<OneshotSender<int>>);
static_assert(!std::is_copy_assignable_v<OneshotSender<int>>);
static_assert(!std::is_copy_constructible_v<OneshotReceiver<int>>);
static_assert(!std::is_copy_assignable_v<OneshotReceiver<int>>);

TEST(Oneshot, MovingOverAnEndLeavesItsOldPartner) {
    auto [reply, answer] = make_oneshot<int>();
    auto [other_reply, other_answer] = make_oneshot<int>();
    // The old state of other_reply loses its sender, which closes other_answer, while answer now
    // has its sender in other_reply.
    other_reply = std::move(reply);
    EXPECT_EQ(other_answer.try_receive().error(), TryReceiveError::closed);
    EXPECT_EQ(answer.try_receive().error(), TryReceiveError::empty);

    other_answer = std::move(answer);
    EXPECT_TRUE(other_reply.send(5));
    // Both ends of the first pair have moved, yet still share one state, so the 5 arrives.
    EXPECT_EQ(*other_answer.try_receive(), 5);
}

}  // namespace
}  // namespace vorn
