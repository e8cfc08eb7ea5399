/*
 * Sends command names with raw JSON bodies through a real dispatcher and compares the exact reply
 * text. Small probe bodies echo their arguments, so a reply shows which values arrived and in
 * which order. The fixture tests share these probes, while the `CommandTable` tests build their
 * own dispatcher, one from the full command table and one from rows with a repeated name.
 */
#include "app/commands/dispatch/command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/table/command_table.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"

namespace vorn {
namespace {

using test::command_call;
using test::reply_text;
using namespace std::string_literals;

// Bodies that answer with what they were given, routed under real names.
Result<std::string> list_buffers_probe(std::int64_t id, const Profile&) {
    // The state parameter may be const here because `state_of` strips const and reference before
    // it picks the state by type.
    return std::to_string(id);
}
// The strings are taken by value, so `run_async` moves them from its argument tuple into this
// coroutine's frame.
asio::awaitable<Result<std::string>> join_channel_probe(std::int64_t id, std::string channel,
                                                        std::string key, Sessions&) {
    co_return std::to_string(id) + "/" + channel + "/" + key;
}
asio::awaitable<Result<std::string>> disconnect_probe(std::int64_t id,
                                                      std::optional<std::string> quit, Sessions&) {
    co_return std::to_string(id) + ":" + quit.value_or("none");
}
// Shows both arguments in one reply: no `days` and `confirmed` true give "unlimited!", while
// 4294967295 and false give "4294967295?".
Result<std::string> set_retention_probe(std::optional<std::uint32_t> days, bool confirmed,
                                        Profile&) {
    return (days ? std::to_string(*days) : std::string("unlimited")) + (confirmed ? "!" : "?");
}
// Answers with the password's length instead of its text, so "pw" without an id gives "global:2".
asio::awaitable<Result<std::string>> save_proxy_password_probe(std::optional<std::int64_t> id,
                                                               PasswordInput input, Profile&) {
    co_return (id ? std::to_string(*id) : std::string("global")) + ":" +
        std::to_string(input.password.size());
}
// Has no value to return, so a successful call answers `null`; what its cases exercise is the
// reading of `state`.
asio::awaitable<Result<void>> set_typing_probe(std::int64_t, std::string, Typing, Sessions&) {
    co_return ok();
}
asio::awaitable<Result<std::string>> connect_probe(std::int64_t, std::optional<SaslInput> auth,
                                                   bool use_saved, Profile&, Sessions&) {
    co_return auth ? std::string(auth->username.view()) + (use_saved ? "+saved" : "")
                   : std::string("none");
}
Result<std::string> about_probe(AppStates&) {
    return std::string("about");
}
// Fails after its argument was read well, which shows that a body's own error message reaches the
// reply without the "invalid args" wording.
Result<void> refusing_probe(std::int64_t, Profile&) {
    return fail(Error{"Server not found."});
}

// The number of keys decides how many leading parameters come from JSON; the rest are filled from
// the states. `list_buffers` has one key, so its `Profile` is a state. The return type alone
// decides whether a row runs in place or as a task.
std::vector<CommandRoute> probe_routes() {
    return {
        command<&list_buffers_probe>("list_buffers", "id"),
        command<&join_channel_probe>("join_channel", "id", "channel", "key"),
        command<&disconnect_probe>("disconnect_server", "id", "quit"),
        command<&set_retention_probe>("set_retention", "days", "confirmed"),
        command<&save_proxy_password_probe>("save_proxy_password", "id", "input"),
        command<&set_typing_probe>("set_typing", "id", "target", "state"),
        command<&connect_probe>("connect_server", "id", "auth", "useSaved"),
        command<&about_probe>("about"),
        command<&refusing_probe>("clear_client_certificate", "id"),
    };
}

class DispatcherTest : public ::testing::Test {
protected:
    // Works for both kinds of command: one that runs in place has already replied when
    // `invoke_handler` returns, and for a task the wait covers the time until it answers.
    std::string call(const std::string& name, const std::string& body) {
        auto pending = command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return reply_text(pending.wait());
    }

    // Declaration order matters: `dispatcher` stores pointers to `states` and `runtime`, so it
    // must be built after them and destroyed before them.
    AppStates states{test::profile_needing_upgrade()};
    Runtime runtime{RuntimeOptions{2, 2}};
    CommandDispatcher dispatcher{states, runtime, probe_routes()};
};

TEST_F(DispatcherTest, MatchesNamesByExactBytesOnly) {
    // The near misses cover different ways to fail. "LIST_BUFFERS" has the 12 bytes of a real name
    // and falls only at the byte comparison, the variant with a trailing zero byte has 13 and
    // lands in another bucket, and the last name has 39, above the limit of 32.
    for (const std::string& name : std::vector<std::string>{
             "About", "about ", " about", "abou", "list_buffer", "list_buffers\0"s, "LIST_BUFFERS",
             "", "a_name_far_longer_than_any_command_name"}) {
        // An unmatched call must leave the invocation unanswered and its name intact, because the
        // caller still has to answer it.
        auto pending = command_call(name, "{}");
        EXPECT_FALSE(dispatcher.invoke_handler(pending.invocation)) << name;
        EXPECT_FALSE(pending.answered()) << name;
        EXPECT_EQ(pending.invocation.name, name);
    }
    EXPECT_EQ(call("about", "{}"), "\"about\"");
}

TEST_F(DispatcherTest, ReadsArgumentsInOrderAndNamesTheFirstThatFails) {
    struct Case {
        std::string name;
        std::string body;
        std::string reply;
    };
    // The rows cover order, absence and range. Keys may come in any order and extra ones are
    // ignored, but with `{}` the error names `id`, the first key read. A repeated key takes its
    // last value, so `id` 1 then 2 gives 2. Optional arguments treat a missing key and null alike.
    // The integer rows sit on the limits: 4294967295 fits u32 and one more is refused. `about`
    // reads no keys, so even a body that is not JSON is accepted.
    const std::vector<Case> cases = {
        {"join_channel", "{}",
         "error: invalid args `id` for command `join_channel`: command join_channel missing "
         "required key id"},
        {"join_channel", R"({"id": 1})",
         "error: invalid args `channel` for command `join_channel`: command join_channel "
         "missing required key channel"},
        {"join_channel", R"({"id": 1, "channel": null, "key": ""})",
         "error: invalid args `channel` for command `join_channel`: invalid type: null, "
         "expected a string"},
        {"join_channel", R"({"key": "k", "channel": "#a", "id": 7, "extra": [1]})", "\"7/#a/k\""},
        {"join_channel", "[1, \"#a\", \"k\"]",
         "error: invalid args `id` for command `join_channel`: command join_channel missing "
         "required key id"},
        {"join_channel", "not json",
         "error: invalid args `id` for command `join_channel`: command join_channel expected a "
         "value for key id but the IPC call used a bytes payload"},
        {"list_buffers", R"({"id": -1})", "\"-1\""},
        {"list_buffers", R"({"id": -9223372036854775808})", "\"-9223372036854775808\""},
        {"list_buffers", R"({"id": 9223372036854775808})",
         "error: invalid args `id` for command `list_buffers`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        {"list_buffers", R"({"id": 1.0})",
         "error: invalid args `id` for command `list_buffers`: invalid type: floating point "
         "`1.0`, expected i64"},
        {"list_buffers", R"({"id": "1"})",
         "error: invalid args `id` for command `list_buffers`: invalid type: string \"1\", "
         "expected i64"},
        {"list_buffers", R"({"id": null})",
         "error: invalid args `id` for command `list_buffers`: invalid type: null, expected i64"},
        {"list_buffers", R"({"id": 1, "id": 2})", "\"2\""},
        {"disconnect_server", R"({"id": 3})", "\"3:none\""},
        {"disconnect_server", R"({"id": 3, "quit": null})", "\"3:none\""},
        {"disconnect_server", R"({"id": 3, "quit": "bye"})", "\"3:bye\""},
        {"set_retention", R"({"confirmed": true})", "\"unlimited!\""},
        {"set_retention", R"({"days": 4294967295, "confirmed": false})", "\"4294967295?\""},
        {"set_retention", R"({"days": 4294967296, "confirmed": false})",
         "error: invalid args `days` for command `set_retention`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"save_proxy_password", R"({"input": {"password": "pw"}})", "\"global:2\""},
        {"save_proxy_password", R"({"id": null, "input": ["pw"]})", "\"global:2\""},
        {"save_proxy_password", R"({"id": 4, "input": {"password": "pw"}})", "\"4:2\""},
        {"set_typing", R"({"id": 1, "target": "#a", "state": "paused"})", "null"},
        {"set_typing", R"({"id": 1, "target": "#a", "state": "typing"})",
         "error: invalid args `state` for command `set_typing`: unknown variant `typing`, "
         "expected one of `active`, `paused`, `done`"},
        {"connect_server", R"({"id": 1, "auth": ["me", "pw"], "useSaved": false})", "\"me\""},
        {"connect_server", R"({"id": 1, "auth": {"username": "me", "password": "pw"},
          "useSaved": true})",
         "\"me+saved\""},
        {"connect_server", R"({"id": 1, "useSaved": false})", "\"none\""},
        {"about", "\x01\x02 raw bytes", "\"about\""},
        {"clear_client_certificate", R"({"id": 1})", "error: Server not found."},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(call(one.name, one.body), one.reply) << one.name << " " << one.body;
    }
}

// The password is sent as a number to force a type error. Other type errors quote the offending
// value, as the `list_buffers` case with "1" does, but this one must not.
TEST_F(DispatcherTest, SecretsNeverReachAnArgumentError) {
    const std::string reply =
        call("save_proxy_password", R"({"id": 1, "input": {"password": 123456}})");
    EXPECT_EQ(reply.find("123456"), std::string::npos) << reply;
    // Proves that the call really failed on `input`. Had the number been accepted as a password,
    // the probe would answer "1:6", which also lacks the digits.
    EXPECT_NE(reply.find("invalid args `input` for command `save_proxy_password`"),
              std::string::npos)
        << reply;
}

TEST_F(DispatcherTest, AnAsynchronousCommandAnswersFromItsTask) {
    auto pending = command_call("join_channel", "{}");
    EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation));
    // The task owns the invocation now, body and reply included.
    EXPECT_TRUE(pending.invocation.body.empty());
    // The body `{}` has no `id`, so the task replies with an argument error before it calls the
    // probe. The test needs only that some reply arrives.
    EXPECT_FALSE(reply_text(pending.wait()).empty());
}

TEST(CommandTable, RoutesEveryRowByItsName) {
    AppStates states{test::profile_needing_upgrade()};
    Runtime runtime{RuntimeOptions{1, 1}};
    const std::vector<CommandRoute> routes = command_routes();
    CommandDispatcher dispatcher(states, runtime, routes);
    for (const CommandRoute& route : routes) {
        // Looks the name up again through a copy at another address. Both calls must give the same
        // row, since matching goes by content, and the pointer refers to the dispatcher's row and
        // not to the temporary string.
        EXPECT_EQ(dispatcher.find(route.name), dispatcher.find(std::string(route.name)));
        ASSERT_NE(dispatcher.find(route.name), nullptr);
        // Pins the shortest and longest names in the table. A new command outside 5 to 26 bytes
        // fails here even though the dispatcher accepts up to 32.
        EXPECT_GE(route.name.size(), 5U);
        EXPECT_LE(route.name.size(), 26U);
    }
}

TEST(CommandTable, RefusesANameTwice) {
    AppStates states{test::profile_needing_upgrade()};
    Runtime runtime{RuntimeOptions{1, 1}};
    std::vector<CommandRoute> routes = probe_routes();
    // `probe_routes` already holds "about", so the constructor finds the first row when it reaches
    // this one and throws.
    routes.push_back(command<&about_probe>("about"));
    EXPECT_THROW(CommandDispatcher(states, runtime, routes), FatalError);
}

}  // namespace
}  // namespace vorn
