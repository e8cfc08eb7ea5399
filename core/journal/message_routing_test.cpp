// Choosing a message's conversation and roles.
#include "core/journal/message_routing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "core/base/fatal_error.hpp"
#include "core/journal/task_answer.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

TEST(MessageRoutingTest, ConversationAndRoles) {
    struct Case {
        const char* sender;
        const char* target;
        const char* nickname;
        Casemapping mapping;
        const char* conversation;
        MessageRoles roles;
    };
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
    EXPECT_EQ(test::run_to_end(runtime.executor(), answer_of(pool, std::move(answered))), 7);
    EXPECT_EQ(test::run_to_end(runtime.executor(), answer_of(pool, std::move(failing))),
              std::nullopt);
    EXPECT_EQ(test::run_to_end(runtime.executor(), answer_of(pool, std::move(fatal))),
              std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "store call failed\nprofile lock poisoned\n");
}

}  // namespace
}  // namespace vorn
