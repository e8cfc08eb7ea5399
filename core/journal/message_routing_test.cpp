// Choosing a message's conversation and roles.
#include "core/journal/message_routing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/journal/task_answer.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

// Checks two separate things: a table of sender, target and nickname rows run through both routing
// functions, and the helpers that run a task on the blocking pool. The task tests drive awaitables
// to their end on the runtime's executor while the tasks themselves run on the pool. They capture
// standard error around the calls, because a throwing task shows up both as an empty answer and as
// a printed line.
TEST(MessageRoutingTest, ConversationAndRoles) {
    struct Case {
        const char* sender;
        const char* target;
        const char* nickname;
        Casemapping mapping;
        const char* conversation;
        MessageRoles roles;
    };
    // Rfc1459 folds [ and ] together with { and }, so "me{x}" is "ME[X]" and the line goes to
    // "bob". Ascii keeps the brackets apart, so the same names count as different and the
    // conversation stays "me{x}", yet without a channel prefix it is still no channel.
    const Case cases[] = {
        {"bob", "#Chan", "me", Casemapping::Rfc1459, "#Chan", {false, true}},
        {"bob", "&local", "me", Casemapping::Rfc1459, "&local", {false, true}},
        {"Bob", "ME", "me", Casemapping::Rfc1459, "Bob", {false, false}},
        {"bob", "me{x}", "ME[X]", Casemapping::Rfc1459, "bob", {false, false}},
        {"bob", "me{x}", "ME[X]", Casemapping::Ascii, "me{x}", {false, false}},
        {"*", "Me", "me", Casemapping::Rfc1459, "Me", {false, false}},
        {"", "me", "me", Casemapping::Rfc1459, "me", {false, false}},
        {"ME", "bob", "me", Casemapping::Rfc1459, "bob", {true, false}},  // our echo
        {"me", "#c", "me", Casemapping::Rfc1459, "#c", {true, true}},
        {"server.example", "*", "me", Casemapping::Rfc1459, "*", {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " -> " + c.target);
        EXPECT_EQ(conversation_of(c.sender, c.target, c.nickname, c.mapping), c.conversation);
        EXPECT_EQ(message_roles(c.sender, c.target, c.nickname, c.mapping), c.roles);
    }
}

TEST(TaskAnswerTest, AThrowingTaskHasNoAnswerAndItsTextGoesToStandardError) {
    Runtime runtime(RuntimeOptions{1, 1});
    const auto pool = runtime.blocking_executor();
    auto answered = [] { return 7; };
    auto failing = []() -> int { throw std::runtime_error("store call failed"); };
    auto fatal = []() -> int { throw FatalError("profile lock poisoned"); };
    ::testing::internal::CaptureStderr();
    // Each answer is run to its end before the next task starts, which fixes the order of the two
    // lines expected on standard error.
    EXPECT_EQ(test::run_to_end(runtime.executor(), answer_of(pool, std::move(answered))), 7);
    EXPECT_EQ(test::run_to_end(runtime.executor(), answer_of(pool, std::move(failing))),
              std::nullopt);
    EXPECT_EQ(test::run_to_end(runtime.executor(), answer_of(pool, std::move(fatal))),
              std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "store call failed\nprofile lock poisoned\n");
}

// Started on a strand of the pool, tasks run one at a time in the order they
// were started, and each answer waits for its caller.
TEST(TaskAnswerTest, StartedTasksRunInOrderAndAnswerWhenAsked) {
    Runtime runtime(RuntimeOptions{1, 2});
    // The strand keeps the tasks from overlapping, so they can push to `ran` without a lock and in
    // the order they were posted.
    const asio::any_io_executor pool = asio::make_strand(runtime.blocking_executor());
    std::vector<int> ran;  // only touched on the strand until every answer is in
    auto first = [&ran] {
        ran.push_back(1);
        return 1;
    };
    auto failing = [&ran]() -> int {
        ran.push_back(2);
        throw std::runtime_error("store call failed");
    };
    auto third = [&ran] {
        ran.push_back(3);
        return 3;
    };
    ::testing::internal::CaptureStderr();
    auto answers = std::vector<OneshotReceiver<std::optional<int>>>{};
    answers.push_back(start_answer(pool, std::move(first)));
    answers.push_back(start_answer(pool, std::move(failing)));
    answers.push_back(start_answer(pool, std::move(third)));
    const std::optional<int> expected[] = {1, std::nullopt, 3};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The outer optional says whether the receiver got anything, the inner one whether the
        // task returned. The second task must therefore give a filled outer optional holding an
        // empty inner one, not a closed channel.
        EXPECT_EQ(test::run_to_end(runtime.executor(), answers[i].receive()),
                  std::optional<std::optional<int>>(expected[i]));
    }
    // Reading `ran` here needs no strand, since each task pushes before its answer is sent and all
    // three answers have been received.
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "store call failed\n");
}

}  // namespace
}  // namespace vorn
