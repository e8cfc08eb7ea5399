/*
 * Runs each channel command against a session that notes the requests it gets and answers them,
 * then compares the noted lines and the returned sentences. Small helpers wrap every command with
 * its arguments into a Command, so tables of cases can run through one function. The fixture holds
 * a connected server 1 and a server 2 without a session, and shares the key records with server 1
 * so that tests can see what a join leaves behind. The last test goes through the dispatcher, to
 * cover the step from JSON to arguments.
 */
#include "app/commands/live/channel_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "tests/support/answering_session.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using test::NotedRequest;

using Command = std::function<asio::awaitable<Result<void>>(std::int64_t, Sessions&)>;

class ChannelCommandsTest : public ::testing::Test {
protected:
    ChannelCommandsTest() {
        auto running = test::running_connection(SessionStatus::Connected, session.handle);
        // The connection and the test share one set of key records, which is how pending() sees
        // what join_channel stored.
        running.handle.channel_keys = keys;
        sessions.lock()->emplace(1, std::move(running));
        // Between two attempts: the connection runs, without a session.
        sessions.lock()->emplace(2, test::running_connection(SessionStatus::Reconnecting));
    }
    // Drops the connections and the session handles in them while the session and the runtime
    // still exist.
    ~ChannelCommandsTest() override { sessions.lock()->clear(); }

    // "null", or the command's sentence.
    std::string run(const Command& command, std::int64_t id = 1) {
        return run_on(sessions, command, id);
    }

    // Runs the command on the command strand and waits for its end. Success becomes "null", the
    // same text the dispatcher replies with, so one string comparison covers both outcomes.
    std::string run_on(Sessions& on, const Command& command, std::int64_t id = 1) {
        auto result = test::run_to_end(runtime.command_strand(), command(id, on));
        return result ? "null" : result.error().message;
    }

    // Moves the records out, so a second call sees only what was added since the first.
    std::vector<ChannelKeyEntry> pending() { return std::move(keys->lock()->pending); }

    Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
    test::AnsweringSession session{runtime};
    SharedChannelKeys keys = make_channel_keys();
    Sessions sessions{kSessionsLockPoisoned};
};

// The lambda copies its captures into the command's by-value parameters. The coroutine therefore
// does not depend on the lambda, and the same Command can run again with its arguments intact,
// even though join_channel wipes its key.
Command join(std::string channel, std::string key) {
    return [=](std::int64_t id, Sessions& s) { return join_channel(id, channel, key, s); };
}
Command part(std::string channel, std::string reason) {
    return [=](std::int64_t id, Sessions& s) { return part_channel(id, channel, reason, s); };
}
Command nick(std::string nickname) {
    return [=](std::int64_t id, Sessions& s) { return change_nickname(id, nickname, s); };
}
Command realname(std::string text) {
    return [=](std::int64_t id, Sessions& s) { return set_realname(id, text, s); };
}
// Takes an optional, as the command does, so a case can tell no topic from an empty one.
Command topic(std::string channel, std::optional<std::string> text) {
    return [=](std::int64_t id, Sessions& s) { return set_topic(id, channel, text, s); };
}
Command mode(std::string target, std::string change) {
    return [=](std::int64_t id, Sessions& s) { return set_mode(id, target, change, s); };
}
Command kick(std::string channel, std::string nickname, std::string reason) {
    return
        [=](std::int64_t id, Sessions& s) { return kick_member(id, channel, nickname, reason, s); };
}
Command who(std::string nickname) {
    return [=](std::int64_t id, Sessions& s) { return whois(id, nickname, s); };
}
Command raw(std::string line) {
    return [=](std::int64_t id, Sessions& s) { return send_raw(id, line, s); };
}

TEST_F(ChannelCommandsTest, EachCommandWritesItsOneLine) {
    struct Case {
        Command command;
        NotedRequest request;
    };
    // Besides the line, a noted request shows the channel that PART passes along and the
    // capability that SETNAME asks for. The cases also fix what must not be altered or cut: spaces
    // around a real name, a name of 600 characters, a leading space in a mode change, and a raw
    // line of 510 bytes, which is the IRC limit of 512 less CR and LF.
    const std::vector<Case> cases = {
        {join("#c", ""), test::noted("JOIN #c")},
        {join("#c", "k"), test::noted("JOIN #c k")},
        {part("#c", ""), test::noted("PART #c", "#c")},
        {part("#c", "bye all"), test::noted("PART #c :bye all", "#c")},
        {nick("nick"), test::noted("NICK nick")},
        {realname(" Real Name "), test::noted("SETNAME : Real Name ", {}, "setname")},
        {realname(std::string(600, 'r')),
         test::noted("SETNAME :" + std::string(600, 'r'), {}, "setname")},
        {topic("#c", std::nullopt), test::noted("TOPIC #c")},
        {topic("#c", ""), test::noted("TOPIC #c :")},
        {topic("#c", "new \x02topic"), test::noted("TOPIC #c :new \x02topic")},
        {mode("#c", "+o nick"), test::noted("MODE #c +o nick")},
        {mode("#c", " +o nick"), test::noted("MODE #c  +o nick")},
        {mode("nick", "+i"), test::noted("MODE nick +i")},
        {mode("#c", "+b"), test::noted("MODE #c +b")},
        {kick("#c", "nick", ""), test::noted("KICK #c nick")},
        {kick("#c", "nick", "spam"), test::noted("KICK #c nick :spam")},
        {who("nick"), test::noted("WHOIS nick nick")},
        {raw("PRIVMSG x :two  "), test::noted("PRIVMSG x :two  ")},
        {raw(std::string(510, 'a')), test::noted(std::string(510, 'a'))},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(run(one.command), "null") << one.request.line;
        // Taking the requests empties the list, so each case is compared with its own single line
        // and an extra one would fail.
        EXPECT_EQ(session.take_requests(), std::vector<NotedRequest>{one.request});
    }
}

TEST_F(ChannelCommandsTest, RefusesBadArgumentsWithoutWriting) {
    struct Case {
        Command command;
        std::string_view sentence;
    };
    // The sentences are spelled out here and not taken from the header's constants, so a change of
    // wording fails the test.
    const std::string channel_name = "Enter a valid channel name.";
    const std::string channel_key = "Enter a channel key without spaces or commas.";
    const std::string one_nick = "Enter one valid nickname.";
    const std::string target_mode = "Enter a valid target and mode change.";
    const std::string one_line = "Enter one line to send to the server.";
    // Where both arguments of a join are bad, as with "c" and "a b", the channel is reported
    // first. A raw line of 511 bytes is one over the limit and gets the sentence about length.
    const std::vector<Case> cases = {
        {join("", ""), channel_name},
        {join("c", ""), channel_name},
        {join("+c", ""), channel_name},
        {join("#a,#b", ""), channel_name},
        {join("#a b", ""), channel_name},
        {join("#c", ":k"), channel_key},
        {join("#c", "a,b"), channel_key},
        {join("#c", "a b"), channel_key},
        {join("c", "a b"), channel_name},
        {part("#c", "bye\nall"), "Enter a valid channel and leave message."},
        {part("c", ""), "Enter a valid channel and leave message."},
        {nick(""), one_nick},
        {nick("#x"), one_nick},
        {nick("&x"), one_nick},
        {nick(":x"), one_nick},
        {nick("a,b"), one_nick},
        {nick("a b"), one_nick},
        {who("#x"), one_nick},
        {who(""), one_nick},
        {realname("   "), "Enter a real name on one line."},
        {realname("a\rb"), "Enter a real name on one line."},
        {topic("#c", std::string("a\rb")), "Enter a valid channel and topic."},
        {topic("c", std::nullopt), "Enter a valid channel and topic."},
        {mode("#c", "   "), target_mode},
        {mode("#c", ":x"), target_mode},
        {mode("#c", "+o\tnick"), target_mode},
        {mode(":x", "+o"), target_mode},
        {mode("#a b", "+o"), target_mode},
        {kick("#c", "#nick", ""), "Enter a valid channel, nickname and reason."},
        {kick("#c", "nick", "a\nb"), "Enter a valid channel, nickname and reason."},
        {raw(""), one_line},
        {raw("   "), one_line},
        {raw(" PING x"), one_line},
        {raw("PING\nx"), one_line},
        {raw(std::string(511, 'a')), "Message is too long for this server."},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(run(one.command), one.sentence);
    }
    // Checked once for all cases: no refused command reached the session, and each refused join
    // took back the key record it had made.
    EXPECT_TRUE(session.take_requests().empty());
    EXPECT_TRUE(pending().empty());
}

TEST_F(ChannelCommandsTest, AServerThatIsNotRunningIsReportedBeforeTheArguments) {
    // Every command here has arguments it would refuse, so the sentence about the server proves
    // that the session is looked up first.
    const std::vector<Command> commands = {
        join("", ":k"), part("", "\n"),     nick(""), realname(""), topic("", "\r"),
        mode(":x", ""), kick("", "", "\n"), who(""),  raw(""),
    };
    for (const Command& command : commands) {
        // Server 2 has an entry but no session, and server 3 has no entry. Both give the same
        // answer.
        EXPECT_EQ(run(command, 2), "Server is not connected.");
        EXPECT_EQ(run(command, 3), "Server is not connected.");
    }
    // A separate map is broken, because the fixture's destructor still has to lock the shared one.
    // It is filled first, as that needs a working lock.
    Sessions broken{kSessionsLockPoisoned};
    broken.lock()->emplace(1, test::running_connection(SessionStatus::Connected, session.handle));
    test::break_lock(broken);
    for (const Command& command : commands) {
        EXPECT_EQ(run_on(broken, command), "Connections are unavailable.");
    }
    EXPECT_TRUE(session.take_requests().empty());
}

TEST_F(ChannelCommandsTest, TheSessionsRefusalIsTheAnswer) {
    // The arguments below are valid, so the refusal comes from the session and must arrive word
    // for word. Both requests are still noted, which shows that they got that far.
    session.refuse_with("The server has not finished connecting.");
    EXPECT_EQ(run(who("nick")), "The server has not finished connecting.");
    EXPECT_EQ(run(part("#c", "")), "The server has not finished connecting.");
    EXPECT_EQ(session.take_requests().size(), 2u);
}

// The session accepts the request but no confirmation of the join follows, so the records stay
// pending. A join without a key leaves one too, with an empty key.
TEST_F(ChannelCommandsTest, AJoinLeavesItsKeyPendingUntilTheServerAnswers) {
    ASSERT_EQ(run(join("#c", "one")), "null");
    ASSERT_EQ(run(join("#d", "")), "null");
    // The same channel again, another key: one record, moved to the end.
    ASSERT_EQ(run(join("#C", "two")), "null");
    auto records = pending();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].channel, "#d");
    EXPECT_TRUE(records[0].key.empty());
    // Channel names match without regard to case, so "#C" replaced "#c". The record keeps the
    // newer spelling and key.
    EXPECT_EQ(records[1].channel, "#C");
    EXPECT_EQ(records[1].key.view(), "two");
}

TEST_F(ChannelCommandsTest, AFailedJoinLeavesNoPendingRecord) {
    ASSERT_EQ(run(join("#c", "one")), "null");
    // A join refused by its own check drops the earlier record too.
    EXPECT_EQ(run(join("#c", "a b")), "Enter a channel key without spaces or commas.");
    EXPECT_TRUE(pending().empty());

    // The other way to fail: the arguments are fine, but the session refuses the request after the
    // key was recorded.
    session.refuse_with("The server is disconnected.");
    EXPECT_EQ(run(join("#c", "k")), "The server is disconnected.");
    EXPECT_TRUE(pending().empty());
}

// Calls the command by name with a JSON body, since the helpers above skip the decoding where an
// absent topic, a null one and an empty one could be confused.
TEST(ChannelCommandRoutes, TellAnAbsentOrNullTopicFromAnEmptyOne) {
    AppStates states(test::profile_needing_upgrade());
    Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
    test::AnsweringSession session(runtime);
    states.sessions.lock()->emplace(
        1, test::running_connection(SessionStatus::Connected, session.handle));
    CommandDispatcher dispatcher(states, runtime, command_routes());
    for (const std::string body :
         {R"({"id": 1, "channel": "#c"})", R"({"id": 1, "channel": "#c", "topic": null})",
          R"({"id": 1, "channel": "#c", "topic": ""})"}) {
        auto pending = test::command_call("set_topic", body);
        ASSERT_TRUE(dispatcher.invoke_handler(pending.invocation));
        EXPECT_EQ(test::reply_text(pending.wait()), "null") << body;
    }
    // In the order of the bodies: absent and null both ask for the topic, and only the empty
    // string sends the bare colon that clears it.
    EXPECT_EQ(session.take_requests(),
              (std::vector<NotedRequest>{test::noted("TOPIC #c"), test::noted("TOPIC #c"),
                                         test::noted("TOPIC #c :")}));
    // The states are declared before the session and so outlive it; the connection has to let go
    // of its session handle while the session still exists.
    states.sessions.lock()->clear();
}

}  // namespace
}  // namespace vorn
