// The messaging, read-marker and typing commands as the interface calls
// them, through the dispatcher, against an idle session whose queued
// requests the test reads and answers as the session would.
#include "app/commands/messaging/message_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/session/requests/multiline_request.hpp"
#include "core/session/requests/request_handling.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/queued_requests.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::IdleSession;

// Base classes are built in order: the file exists before the states.
struct ProfileFile {
    test::TestProfile file;
};

class LiveCommandTest : protected ProfileFile, public ::testing::Test {
protected:
    // Server 1 is set up twice: as a saved server in the profile file and as a connected session
    // whose requests land in `idle`. Tests that need a server in another state add their own entry
    // or use an id that is missing from the map.
    LiveCommandTest() : states(test::command_profile(file.handle())) {
        file.add_server(1);
        states.sessions.lock()->emplace(
            1, test::running_connection(SessionStatus::Connected, idle.handle));
    }

    // Returns without waiting, so that a test can take and answer the queued request in between.
    // The expectation fails when the dispatcher does not accept the command name.
    test::PendingCall start(const std::string& name, const std::string& body) {
        auto pending = test::command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return pending;
    }

    // Waits at once, so it suits commands that finish without the session. One that queued a
    // request would be left waiting for an answer that nobody gives.
    std::string call(const std::string& name, const std::string& body) {
        return test::reply_text(start(name, body).wait());
    }

    // The request the command queued, answered as written under the nick
    // "me"; the command's reply goes to `reply`.
    SessionRequest sent(const std::string& name, const std::string& body, std::string& reply,
                        bool echo_expected = false) {
        auto pending = start(name, body);
        auto request = test::take_request(idle);
        // With nothing queued the command has already replied, most likely with a refusal, so its
        // reply is put into the failure message.
        if (!request) {
            ADD_FAILURE() << name << " queued nothing: " << test::reply_text(pending.wait());
            return {};
        }
        // The answer must come before the wait below, because the command is suspended until the
        // session has answered.
        test::answer_sent(*request, "me", echo_expected);
        reply = test::reply_text(pending.wait());
        // The answered request is handed back so that tests can inspect its line and flags.
        return std::move(*request);
    }

    // Joins the rows into one string such as "1|#c|me|hi;", so a single comparison covers their
    // number, order and content. An empty string means that nothing was stored.
    std::string stored_rows() const {
        std::string all;
        for (const std::string& row :
             file.rows("SELECT id, buffer, sender, text FROM messages ORDER BY id")) {
            all += row + ";";
        }
        return all;
    }

    // The order of these members matters: the dispatcher is built from the states and the runtime,
    // so both are declared before it and destroyed after it.
    IdleSession idle = test::idle_session();
    AppStates states;
    // With a single worker, a command that blocked its thread would hold up all the others, which
    // the database lock test relies on.
    Runtime runtime{RuntimeOptions{1, 1}};
    CommandDispatcher dispatcher{states, runtime, command_routes()};
};

// Every command with arguments that would fail its own check too.
const std::vector<std::pair<std::string, std::string>> kInvalidCalls = {
    {"send_message", R"({"id": ID, "target": ":x", "text": ""})"},
    {"send_multiline", R"({"id": ID, "target": "#a,#b", "lines": []})"},
    {"send_notice", R"({"id": ID, "target": "a,b", "text": ""})"},
    {"send_ctcp", R"({"id": ID, "target": "", "command": "AC-TION", "params": ""})"},
    {"mark_read", R"({"id": ID, "target": "a b", "time": 0})"},
    {"set_typing", R"({"id": ID, "target": ":x", "state": "active"})"},
};

// Replaces the first upper-case "ID" and leaves the "id" key alone. The body must contain the
// mark, since replace throws when find has no match.
std::string with_id(std::string body, int id) {
    body.replace(body.find("ID"), 2, std::to_string(id));
    return body;
}

TEST_F(LiveCommandTest, AServerNotRunningIsNamedBeforeAnyArgumentCheck) {
    // Server 2 has an entry but is only reconnecting, while server 3 has none at all. Both must
    // give the same sentence.
    states.sessions.lock()->emplace(2, test::running_connection(SessionStatus::Reconnecting));
    for (const auto& [name, body] : kInvalidCalls) {
        EXPECT_EQ(call(name, with_id(body, 3)), "error: Server is not connected.") << name;
        EXPECT_EQ(call(name, with_id(body, 2)), "error: Server is not connected.") << name;
    }
    // This goes last because no session can be looked up once the lock is broken. Even server 1,
    // which is connected, now gets the other sentence.
    test::break_lock(states.sessions);
    for (const auto& [name, body] : kInvalidCalls) {
        EXPECT_EQ(call(name, with_id(body, 1)), "error: Connections are unavailable.") << name;
    }
    // A refused command must not leave a request behind for the session to write.
    EXPECT_TRUE(test::nothing_queued(idle));
}

// Each case breaks one argument rule on a connected server, so the session lookup passes and the
// sentence comes from the argument check itself.
TEST_F(LiveCommandTest, EachCommandRefusesItsOwnArgumentsWithItsSentence) {
    const std::string message = "error: Enter a valid target and message.";
    const std::string notice = "error: Enter one target and the text of the notice.";
    const std::string ctcp = "error: Enter a valid target, CTCP command and parameters.";
    const std::string target = "error: Enter one channel or nickname.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(send_message {"id": 1, "target": "bob", "text": "a\nb"})", message},
        {R"(send_message {"id": 1, "target": "bob", "text": ""})", message},
        {R"(send_message {"id": 1, "target": "", "text": "hi"})", message},
        {R"(send_message {"id": 1, "target": ":x", "text": "hi"})", message},
        {R"(send_message {"id": 1, "target": "a b", "text": "hi"})", message},
        {R"(send_multiline {"id": 1, "target": "#c", "lines": []})", message},
        {R"(send_multiline {"id": 1, "target": "#c", "lines": ["a", ""]})", message},
        {R"(send_multiline {"id": 1, "target": "#c", "lines": ["a\rb"]})", message},
        {R"(send_multiline {"id": 1, "target": "#a,#b", "lines": ["a"]})", message},
        {R"(send_notice {"id": 1, "target": "a,b", "text": "hi"})", notice},
        {R"(send_notice {"id": 1, "target": "bob", "text": "a\u0000b"})", notice},
        {R"(send_ctcp {"id": 1, "target": "bob", "command": "", "params": ""})", ctcp},
        {R"(send_ctcp {"id": 1, "target": "bob", "command": "AC-TION", "params": ""})", ctcp},
        {R"(send_ctcp {"id": 1, "target": "bob", "command": "caf\u00e9", "params": ""})", ctcp},
        {R"(send_ctcp {"id": 1, "target": "bob", "command": "PING", "params": "\u0001"})", ctcp},
        {R"(send_ctcp {"id": 1, "target": "bob", "command": "PING", "params": "a\tb"})", ctcp},
        {R"(send_ctcp {"id": 1, "target": "bob", "command": "PING", "params": "\u0085"})", ctcp},
        {R"(mark_read {"id": 1, "target": "", "time": 0})", target},
        {R"(mark_read {"id": 1, "target": "a,b", "time": 0})", target},
        {R"(set_typing {"id": 1, "target": "a b", "state": "done"})", target},
        {R"(set_typing {"id": 1, "target": ":x", "state": "paused"})", target},
    };
    for (const auto& [command, expected] : cases) {
        // Command names hold no space, so the first one separates the name from its JSON body,
        // which may contain more.
        const std::size_t space = command.find(' ');
        EXPECT_EQ(call(command.substr(0, space), command.substr(space + 1)), expected) << command;
    }
    EXPECT_TRUE(test::nothing_queued(idle));
    // A state outside the known ones fails while the arguments are decoded, before the command
    // runs. Only the start of the message is compared, as the rest is the decoder's wording.
    EXPECT_NE(call("set_typing", R"({"id": 1, "target": "bob", "state": "typing"})")
                  .find("error: invalid args `state` for command `set_typing`"),
              std::string::npos);
}

TEST_F(LiveCommandTest, OnlyTheMessageCommandsNeedTheProfile) {
    states.profile = test::profile_needing_upgrade();
    // The target ":x" is invalid too, yet the profile's error is reported, which fixes the order:
    // the route first, then the arguments.
    EXPECT_EQ(call("send_message", R"({"id": 1, "target": ":x", "text": "hi"})"),
              "error: The local profile needs an upgrade.");
    EXPECT_EQ(call("send_multiline", R"({"id": 1, "target": "bob", "lines": ["a"]})"),
              "error: The local profile needs an upgrade.");
    EXPECT_TRUE(test::nothing_queued(idle));
    std::string reply;
    // Notices and CTCP requests keep no copy, so they go out although the profile cannot be
    // opened.
    EXPECT_EQ(sent("send_notice", R"({"id": 1, "target": "bob", "text": "hi"})", reply).line.view(),
              "NOTICE bob :hi");
    EXPECT_EQ(reply, "null");
    EXPECT_EQ(
        sent("send_ctcp", R"({"id": 1, "target": "bob", "command": "time", "params": ""})", reply)
            .line.view(),
        "PRIVMSG bob :\x01TIME\x01");
    EXPECT_EQ(reply, "null");
}

TEST_F(LiveCommandTest, MessagesAreStoredHereOnlyWhenTheServerWillNotEchoThem) {
    std::string reply;
    // The text starts with a space and a colon and ends in spaces. All of it must arrive
    // unchanged, both in the line and in the stored row.
    SessionRequest request =
        sent("send_message", R"({"id": 1, "target": "#c", "text": " :hi  "})", reply);
    EXPECT_EQ(request.line.view(), "PRIVMSG #c : :hi  ");
    EXPECT_EQ(request.joined_channel, std::optional<std::string>("#c"));
    EXPECT_FALSE(request.local_echo);
    EXPECT_TRUE(request.echo_wanted);
    EXPECT_FALSE(request.multiline_size);
    // The reply lists the stored id, whether storing failed, the nickname used and whether an echo
    // is expected.
    EXPECT_EQ(reply, R"([1,false,"me",false])");
    EXPECT_EQ(stored_rows(), "1|#c|me| :hi  ;");

    // The server will echo this one, so the reply has no id and the table still holds just the
    // first row. The list "a,b" passes as a target but names no channel to be joined.
    request = sent("send_message", R"({"id": 1, "target": "a,b", "text": "x"})", reply, true);
    EXPECT_EQ(request.line.view(), "PRIVMSG a,b :x");
    EXPECT_FALSE(request.joined_channel);
    EXPECT_EQ(reply, R"([null,false,"me",true])");
    EXPECT_EQ(stored_rows(), "1|#c|me| :hi  ;");

    // With history off the copy is skipped on purpose, so the reply has no id but reports no
    // storage failure either.
    file.sql("UPDATE history_settings SET enabled = 0;");
    sent("send_message", R"({"id": 1, "target": "bob", "text": "off"})", reply);
    EXPECT_EQ(reply, R"([null,false,"me",false])");
    file.sql("UPDATE history_settings SET enabled = 1;");

    // Storing fails after the line went out: the command still succeeds.
    auto pending = start("send_message", R"({"id": 1, "target": "bob", "text": "lost"})");
    auto queued = test::take_request(idle);
    ASSERT_TRUE(queued);
    // The lock is broken only after the request was taken, so the send has passed its checks and
    // the failure can come from nothing but the store.
    file.break_lock();
    test::answer_sent(*queued, "me", false);
    EXPECT_EQ(test::reply_text(pending.wait()), R"([null,true,"me",false])");
}

// The runtime has one worker thread: had finding the database taken the
// database lock, the held lock would keep every command from answering.
TEST_F(LiveCommandTest, ASendIsAnsweredWhileAnotherThreadHoldsTheDatabaseLock) {
    std::optional<ProfileDatabase::Guard> held;
    held.emplace(file.handle()->lock());
    std::string reply;
    // An echoed message stores nothing, so it must be answered in full while the lock is held.
    sent("send_message", R"({"id": 1, "target": "bob", "text": "echoed"})", reply, true);
    EXPECT_EQ(reply, R"([null,false,"me",true])");

    // A copy to store waits for the lock on the blocking pool, while the
    // runtime goes on answering.
    auto pending = start("send_message", R"({"id": 1, "target": "bob", "text": "kept"})");
    auto queued = test::take_request(idle);
    ASSERT_TRUE(queued);
    test::answer_sent(*queued, "me", false);
    // The message before this one is still waiting to be stored. That the notice gets through
    // shows that the wait does not occupy the only worker.
    EXPECT_EQ(sent("send_notice", R"({"id": 1, "target": "bob", "text": "hi"})", reply).line.view(),
              "NOTICE bob :hi");
    EXPECT_EQ(reply, "null");
    // Releasing the lock lets the waiting store finish, and the first command then replies with
    // the id of its row.
    held.reset();
    EXPECT_EQ(test::reply_text(pending.wait()), R"([1,false,"me",false])");
    EXPECT_EQ(stored_rows(), "1|bob|me|kept;");
}

// A broken database lock is the store's failure: the line still goes out.
TEST_F(LiveCommandTest, ABrokenDatabaseLockFailsOnlyTheStoredCopy) {
    // Here the lock is broken before the command starts, so this also shows that finding the
    // database does not depend on it.
    file.break_lock();
    std::string reply;
    EXPECT_EQ(sent("send_message", R"({"id": 1, "target": "bob", "text": "x"})", reply).line.view(),
              "PRIVMSG bob :x");
    EXPECT_EQ(reply, R"([null,true,"me",false])");
    // A batch follows the same rule: it is sent as a batch, and only the storage flag in its reply
    // changes.
    EXPECT_TRUE(sent("send_multiline", R"({"id": 1, "target": "bob", "lines": ["a", "b"]})", reply)
                    .multiline_size);
    EXPECT_EQ(reply, R"([null,true,"me",false])");
}

TEST_F(LiveCommandTest, ALineOverTheLimitIsRefusedBeforeItIsQueued) {
    // An IRC line holds 512 bytes with its closing CR LF, which leaves 510. Taking off the 13
    // bytes of the prefix gives 497 characters of text.
    const std::string at_limit(510 - 13, 'x');  // "PRIVMSG bob :" is 13 bytes
    std::string reply;
    EXPECT_EQ(
        sent("send_message", R"({"id": 1, "target": "bob", "text": ")" + at_limit + R"("})", reply)
            .line.size(),
        510U);
    // One more character makes 511 bytes, the smallest line that is refused.
    EXPECT_EQ(call("send_message", R"({"id": 1, "target": "bob", "text": ")" + at_limit + R"(x"})"),
              "error: Message is too long for this server.");
    // The same 497 characters now come with two \x01 bytes, the command letter and a space: 13 + 4
    // + 497 is 514, so the CTCP framing counts towards the limit.
    EXPECT_EQ(call("send_ctcp", R"({"id": 1, "target": "bob", "command": "X", "params": ")" +
                                    at_limit + R"("})"),
              "error: Message is too long for this server.");
    EXPECT_TRUE(test::nothing_queued(idle));
}

TEST_F(LiveCommandTest, SessionRefusalsComeBackUnchanged) {
    auto pending = start("send_message", R"({"id": 1, "target": "#c", "text": "hi"})");
    auto request = test::take_request(idle);
    ASSERT_TRUE(request);
    // The session refuses after the request was queued, and its sentence must reach the caller
    // without being reworded.
    test::answer_refused(*request, "Join this channel before sending a message.");
    EXPECT_EQ(test::reply_text(pending.wait()),
              "error: Join this channel before sending a message.");
    // A session that drops the request without answering has gone.
    auto dropped = start("send_notice", R"({"id": 1, "target": "bob", "text": "hi"})");
    request = test::take_request(idle);
    ASSERT_TRUE(request);
    // Destroying the request also destroys the means to answer it. The waiting command has to wake
    // up with an error and not hang.
    request.reset();
    EXPECT_EQ(test::reply_text(dropped.wait()), "error: The server is disconnected.");
    // Neither the refused message nor the dropped notice may leave a row in the history.
    EXPECT_EQ(stored_rows(), "");
}

TEST_F(LiveCommandTest, NoticesAndCtcpRequestsCarryTheirLocalEcho) {
    struct Case {
        std::string command;
        std::string body;
        std::string line;
        std::string echo_target;
        std::string echo;
        bool echo_wanted;
    };
    // The commands are given in lower and mixed case to show that they are sent in upper case. The
    // ACTION literal is split after \x01 because A and C are hex digits and would otherwise be
    // read as part of the escape.
    const std::vector<Case> cases = {
        {"send_notice", R"({"id": 1, "target": "bob", "text": "hi"})", "NOTICE bob :hi", "bob",
         "\u2192 bob: hi", true},
        {"send_ctcp", R"({"id": 1, "target": "nick", "command": "version", "params": ""})",
         "PRIVMSG nick :\x01VERSION\x01", "nick", "\u2192 nick: VERSION", false},
        {"send_ctcp", R"({"id": 1, "target": "nick", "command": "ping", "params": "123"})",
         "PRIVMSG nick :\x01PING 123\x01", "nick", "\u2192 nick: PING 123", false},
        {"send_ctcp", R"({"id": 1, "target": "#c", "command": "Action", "params": "waves"})",
         "PRIVMSG #c :\x01"
         "ACTION waves\x01",
         "#c", "\u2192 #c: ACTION waves", true},
    };
    for (const Case& one : cases) {
        std::string reply;
        SessionRequest request = sent(one.command, one.body, reply);
        EXPECT_EQ(reply, "null");
        EXPECT_EQ(request.line.view(), one.line);
        // The echo is read through the optional below, so a missing one has to end the test here.
        ASSERT_TRUE(request.local_echo) << one.body;
        EXPECT_EQ(request.local_echo->target, one.echo_target);
        EXPECT_EQ(request.local_echo->text, one.echo);
        // Of the CTCP cases only ACTION wants the server's echo, even when it is written "Action".
        EXPECT_EQ(request.echo_wanted, one.echo_wanted) << one.body;
    }
    EXPECT_EQ(stored_rows(), "");
}

TEST_F(LiveCommandTest, APingWithoutParametersCarriesTheTime) {
    std::string reply;
    const std::string line(
        sent("send_ctcp", R"({"id": 1, "target": "nick", "command": "ping", "params": ""})", reply)
            .line.view());
    // Thirteen digits without a leading zero match a time in milliseconds from 2001 until 2286. A
    // time in seconds, with ten digits, would fail.
    EXPECT_TRUE(std::regex_match(line, std::regex("PRIVMSG nick :\x01PING [1-9][0-9]{12}\x01")))
        << line;
}

TEST_F(LiveCommandTest, MultilineBatchesAreNumberedAndStoredAsOneMessage) {
    // Reading the number also uses it up, so the next batch takes before + 1. Other tests in the
    // same process may have moved the counter, so no fixed value is expected.
    const std::uint64_t before = next_multiline_batch_number();
    const std::string ref = "ml" + std::to_string(before + 1);
    std::string reply;
    SessionRequest request =
        sent("send_multiline", R"({"id": 1, "target": "#c", "lines": ["a", "b"]})", reply);
    // The whole batch is one request with CR LF between its lines and none at the end. The opening
    // line, both messages and the closing line share the same reference.
    EXPECT_EQ(request.line.view(), "BATCH +" + ref + " draft/multiline #c\r\n@batch=" + ref +
                                       " PRIVMSG #c :a\r\n@batch=" + ref +
                                       " PRIVMSG #c :b\r\nBATCH -" + ref);
    ASSERT_TRUE(request.multiline_size);
    // The size counts the text with its line break: one byte for "a", one for the break and one
    // for "b".
    EXPECT_EQ(request.multiline_size->bytes, 3U);
    EXPECT_EQ(request.multiline_size->lines, 2U);
    EXPECT_EQ(request.joined_channel, std::optional<std::string>("#c"));
    EXPECT_EQ(reply, R"([1,false,"me",false])");
    EXPECT_EQ(stored_rows(), "1|#c|me|a\nb;");

    // Too long for a plain message: nothing goes out, the number is used up.
    const std::string too_long(511 - 13, 'x');
    EXPECT_EQ(call("send_multiline",
                   R"({"id": 1, "target": "bob", "lines": ["a", ")" + too_long + R"("]})"),
              "null");
    EXPECT_TRUE(test::nothing_queued(idle));
    auto refused = start("send_multiline", R"({"id": 1, "target": "bob", "lines": ["a"]})");
    request = std::move(*test::take_request(idle));
    // The first batch took before + 1 and the one that was too long took before + 2, so this one
    // carries before + 3.
    EXPECT_EQ(request.line.view().substr(0, 10), "BATCH +ml" + std::to_string(before + 3));
    // This one refusal is turned into an empty reply, where other refusals are passed on as
    // errors.
    test::answer_refused(request, std::string(kMultilineRefused));
    EXPECT_EQ(test::reply_text(refused.wait()), "null");

    // A batch that the server will echo adds no row, just as with a plain message.
    request = sent("send_multiline", R"({"id": 1, "target": "bob", "lines": ["e"]})", reply, true);
    EXPECT_EQ(reply, R"([null,false,"me",true])");
    EXPECT_EQ(stored_rows(), "1|#c|me|a\nb;");
}

TEST_F(LiveCommandTest, ReadMarkersNameTheirCapabilityAndTheExactTime) {
    std::string reply;
    // Time zero is a valid marker and gives the start of 1970, with the milliseconds written out
    // even when they are zero.
    SessionRequest request = sent("mark_read", R"({"id": 1, "target": "#c", "time": 0})", reply);
    EXPECT_EQ(request.line.view(), "MARKREAD #c timestamp=1970-01-01T00:00:00.000Z");
    ASSERT_TRUE(request.capability);
    // The command only names the capability and the sentence; the session compares them with what
    // the server offers.
    EXPECT_EQ(request.capability->name, "draft/read-marker");
    EXPECT_EQ(request.capability->refusal, "This server does not keep read markers.");
    EXPECT_FALSE(request.echo_wanted);
    EXPECT_EQ(reply, "null");
    // 86401500 is one day of 86400000 milliseconds plus 1500, hence the second of January at 1.5
    // seconds past midnight.
    EXPECT_EQ(
        sent("mark_read", R"({"id": 1, "target": "bob", "time": 86401500})", reply).line.view(),
        "MARKREAD bob timestamp=1970-01-02T00:00:01.500Z");

    auto pending = start("mark_read", R"({"id": 1, "target": "#c", "time": 5})");
    auto refused = test::take_request(idle);
    ASSERT_TRUE(refused);
    // The test plays the session of a server without the capability; the sentence comes back as
    // the command's error.
    test::answer_refused(*refused, "This server does not keep read markers.");
    EXPECT_EQ(test::reply_text(pending.wait()), "error: This server does not keep read markers.");
}

TEST_F(LiveCommandTest, TypingNoticesNameTheirTargetAndState) {
    std::string reply;
    SessionRequest request =
        sent("set_typing", R"({"id": 1, "target": "#c", "state": "paused"})", reply);
    // The state travels as a message tag in front of the command, and the line has no text
    // parameter.
    EXPECT_EQ(request.line.view(), "@+typing=paused TAGMSG #c");
    ASSERT_TRUE(request.typing_update);
    // The target and state are also carried apart from the line, so the session can decide about
    // the notice without parsing it.
    EXPECT_EQ(request.typing_update->target, "#c");
    EXPECT_EQ(request.typing_update->state, Typing::Paused);
    // Even for a channel the typing notice sets no joined channel, unlike a message to the same
    // target.
    EXPECT_FALSE(request.joined_channel);
    EXPECT_FALSE(request.capability);
    EXPECT_FALSE(request.echo_wanted);
    EXPECT_EQ(reply, "null");
}

}  // namespace
}  // namespace vorn
