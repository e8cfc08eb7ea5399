// Commands that act on a running server, called through the dispatcher as
// the interface calls them, against the scripted server byte for byte: the
// BOUNCER lines of the network commands and the channel list's LIST requests,
// its states and its search. The channel list's clock is the test's, so the
// refresh and stall rules are checked without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/session/attempt/session_start.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/session_test_config.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Drives one client session against a server that follows a written script: "< " lines are what
// the client must send, "> " lines what the server answers. Commands go in as JSON through `call`
// and their replies are compared as text, while the session's events arrive in a single receiver
// that `wait_sync` and `drain` consume. A sync line in the script marks a point the client has
// handled, so state that depends on server input is compared only after it. Scripts end with
// `kQuit`, which matches the QUIT sent by `finish`, the last step of a test that started a
// session.
const std::string kQuit = "< QUIT :done\n> ERROR :bye\nexpect-close\n";

// The opening of a registration offered `offered` and granted all of it.
std::string opening_with(const std::string& offered) {
    std::string script = "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n";
    // With nothing to offer, the server still lists one capability that the script expects no
    // request for, so CAP END must follow at once, with no CAP REQ between.
    if (offered.empty()) {
        return script + "> :srv CAP * LS :unknown-cap\n< CAP END\n";
    }
    return script + "> :srv CAP * LS :" + offered + "\n< CAP REQ :" + offered +
           "\n> :srv CAP vorn ACK :" + offered + "\n< CAP END\n";
}

// The sender "sync" and the bare number as text are exactly what `wait_sync` compares, so both
// places have to change together.
std::string sync_line(int n) {
    return "> :sync!u@h PRIVMSG vorn :" + std::to_string(n) + "\n";
}

// Member order matters here: `states` is built from the handle of `file`, and `dispatcher` from
// `states` and `runtime`, so each must be declared after what it is built from.
class LiveCommandsScripted : public ::testing::Test {
protected:
    LiveCommandsScripted() : states(test::command_profile(file.handle())) {}

    // The destructor body runs before any member is destroyed, so the sessions are dropped while
    // the runtime, the profile and the event receiver still exist.
    ~LiveCommandsScripted() override { states.sessions.lock()->clear(); }

    // Starts a session on the server and records it as server 1's.
    void start(const ScriptedServer& server) {
        ConnectionConfig config = local_session_config(server.port());
        // The lambda holds its own share of the counter, so the clock stays valid however long the
        // session keeps it. Real time still runs underneath; `advance` only adds whole seconds on
        // top, so times in the tests are at least the advanced amount.
        config.channel_list_clock = [offset = clock_offset] {
            return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load());
        };
        auto started = start_session(runtime, std::move(config), std::nullopt, SaslChoice::none());
        ASSERT_TRUE(started) << started.error();
        events = std::make_unique<Receiver<SessionEvent>>(std::move(started->events));
        // The entry is marked Connected without waiting for the registration to finish, which is
        // why tests call `wait_sync(1)` before their first command. Id 1 is the one that `finish`
        // and `search` write into their arguments.
        states.sessions.lock()->emplace(
            1, test::running_connection(SessionStatus::Connected, std::move(started->handle)));
    }

    // Blocks until the command has replied. The text is "null" for success without a value,
    // "error: " and the message for a refusal, and otherwise the JSON result.
    std::string call(const std::string& name, const std::string& body) {
        auto pending = test::command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return test::reply_text(pending.wait());
    }

    // Waits for the server's sync line `n`: every line it sent before has
    // been handled by then.
    void wait_sync(int n) {
        // Events are taken out of the receiver on the way, including those before the match, so
        // sync numbers must be waited for in the order the script sends them. Asking for one
        // already passed would read on to the end of the events and give false.
        auto wait = [](Receiver<SessionEvent>& from, std::string text) -> asio::awaitable<bool> {
            while (auto event = co_await from.receive()) {
                const auto* message = std::get_if<MessageEvent>(&event->payload);
                if (message && message->sender == "sync" && message->text == text) {
                    co_return true;
                }
            }
            co_return false;
        };
        ASSERT_TRUE(test::run_to_end(runtime.executor(), wait(*events, std::to_string(n))));
    }

    void drain() {
        auto rest = [](Receiver<SessionEvent>& from) -> asio::awaitable<void> {
            while (co_await from.receive()) {
            }
        };
        test::run_to_end(runtime.executor(), rest(*events));
    }

    // Draining until the events end lets the session close before the script's outcome is read.
    // The QUIT text must stay the same as in `kQuit`.
    void finish(ScriptedServer& server) {
        EXPECT_EQ(call("send_raw", R"({"id": 1, "line": "QUIT :done"})"), "null");
        drain();
        const auto outcome = server.finish();
        EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
    }

    // Atomic because the test thread adds here while the session may read the clock on a runtime
    // thread.
    void advance(std::chrono::seconds by) { *clock_offset += by.count(); }

    // The query is pasted into the JSON unescaped, so it must not hold quotes or backslashes.
    std::string search(const std::string& query) {
        return call("search_channel_list", R"({"id": 1, "query": ")" + query + "\"}");
    }

    vorn::test::TestProfile file;
    Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    AppStates states;
    CommandDispatcher dispatcher{states, runtime, command_routes()};
    std::shared_ptr<std::atomic<std::int64_t>> clock_offset =
        std::make_shared<std::atomic<std::int64_t>>(0);
    std::unique_ptr<Receiver<SessionEvent>> events;
};

// The values exercise the formatting: the name loses its outer spaces and its inner one is written
// as \s, the null port is left out, and true becomes tls=1. The empty fields are left out of
// ADDNETWORK but sent as "nickname=" and so on in CHANGENETWORK, where they clear a value.
const std::string kNetworkSettings =
    R"({"name": " Libera Chat ", "host": "irc.libera.chat", "port": null, "tls": true,
        "nickname": "", "username": "", "realname": ""})";

// The arguments of add_network and change_network with the settings below.
std::string network_args(int id, const std::string& password = "null") {
    return "{\"id\": " + std::to_string(id) + ", \"settings\": " + kNetworkSettings +
           ", \"password\": " + password + "}";
}

TEST_F(LiveCommandsScripted, BouncerNetworkCommandsWriteTheirExactLines) {
    // Server 1 is the bouncer, server 5 its network "42", server 6 a
    // network whose netid cannot be written into a command.
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "parent_id, netid) VALUES (1, 'bnc', '127.0.0.1', 6667, 'vorn', 0, 0, 'rfc1459', NULL, "
        "NULL), (5, 'net', 'irc.libera.chat', 6697, 'vorn', 1, 0, 'rfc1459', 1, '42'), "
        "(6, 'odd', 'irc.odd.test', 6697, 'vorn', 1, 0, 'rfc1459', 1, ':x');");
    const std::string caps = "soju.im/bouncer-networks";
    // Only the three accepted calls have a line here. The seven refused ones before them must
    // write nothing, since any extra line would arrive where ADDNETWORK is expected.
    ScriptedServer server(opening_with(caps) + "> :srv 001 vorn :Welcome\n" + sync_line(1) +
                          "< BOUNCER ADDNETWORK name=Libera\\sChat;host=irc.libera.chat;tls=1\n"
                          "< BOUNCER CHANGENETWORK 42 name=Libera\\sChat;host=irc.libera.chat;"
                          "tls=1;nickname=;username=;realname=\n"
                          "< BOUNCER DELNETWORK 42\n" +
                          kQuit);
    start(server);
    wait_sync(1);

    EXPECT_EQ(call("add_network", network_args(1, R"({"password": "secret"})")),
              "error: A network password requires a secure TLS connection to the bouncer.");
    // This connection has no TLS either, yet the reply is about the password: its validity is
    // checked before the connection is.
    EXPECT_EQ(call("add_network", network_args(1, R"({"password": ""})")),
              "error: Enter a valid server password of at most 504 bytes.");
    // Server 1 exists but has no parent, unlike 9, which has no row at all.
    EXPECT_EQ(call("change_network", network_args(1)), "error: This is not a bouncer network.");
    EXPECT_EQ(call("change_network", network_args(9)), "error: Server not found.");
    EXPECT_EQ(call("delete_network", R"({"id": 6, "confirmed": true})"),
              "error: Unknown bouncer network.");
    // Server 5 has a usable netid, so the missing confirmation alone stops this call.
    EXPECT_EQ(call("delete_network", R"({"id": 5, "confirmed": false})"),
              "error: Confirm before deleting this network.");
    EXPECT_EQ(call("add_network", network_args(2)), "error: Server is not connected.");

    EXPECT_EQ(call("add_network", network_args(1)), "null");
    EXPECT_EQ(call("change_network", network_args(5)), "null");
    EXPECT_EQ(call("delete_network", R"({"id": 5, "confirmed": true})"), "null");
    finish(server);
}

TEST_F(LiveCommandsScripted, ListWithoutSafelistIsSentOnlyWhenForcedOrDue) {
    // The two LIST lines belong to the forced request and to the one made after the list has aged.
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows,
    // and would swallow the 4.
    ScriptedServer server(opening_with("") + "> :srv 001 vorn :Welcome\n" + sync_line(1) +
                          "< LIST\n" +
                          // The test looks at the request first, then lets the list come.
                          "< PING :go\n"
                          "> :srv 321 vorn Channel :Users  Name\n"
                          "> :srv 322 vorn #small 3 :small \x02talk\x02\n"
                          "> :srv 322 vorn #big 40 :\x03"
                          "4,5big\x03 talk\n"
                          "> :srv 323 vorn :End of /LIST\n" +
                          sync_line(2) + "< LIST\n" + kQuit);
    start(server);
    wait_sync(1);

    // A fresh session of a server without SAFELIST: nothing is due.
    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": false})"), "null");
    EXPECT_EQ(search(""), R"({"status":"idle","total":0,"supportsList":false,"connected":true,)"
                          R"("stalled":false,"updatedSecondsAgo":null,"entries":[]})");
    // No bouncer here: the network commands are refused by the session.
    EXPECT_EQ(call("add_network", network_args(1)), "error: This server does not manage networks.");

    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": true})"), "null");
    EXPECT_EQ(search(""),
              R"({"status":"requested","total":0,"supportsList":false,"connected":true,)"
              R"("stalled":false,"updatedSecondsAgo":null,"entries":[]})");
    // The request has now gone 11 s without any answer, which turns `stalled` on while the status
    // stays "requested".
    advance(11s);
    EXPECT_EQ(search(""),
              R"({"status":"requested","total":0,"supportsList":false,"connected":true,)"
              R"("stalled":true,"updatedSecondsAgo":null,"entries":[]})");

    EXPECT_EQ(call("send_raw", R"({"id": 1, "line": "PING :go"})"), "null");
    wait_sync(2);
    // The query is trimmed and matched without regard to case, so "ta" finds "talk" in both
    // topics. #big comes first with 40 users although #small was received first, and the topics
    // keep their formatting characters.
    EXPECT_EQ(search("  TA "),
              R"({"status":"updated","total":2,"supportsList":false,"connected":true,)"
              R"("stalled":false,"updatedSecondsAgo":0,"entries":[)"
              R"({"channel":"#big","users":40,"topic":"\u00034,5big\u0003 talk"},)"
              R"({"channel":"#small","users":3,"topic":"small \u0002talk\u0002"}]})");

    // A completed list is refreshed only after 300 s.
    advance(200s);
    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": false})"), "null");
    // 200 + 101 = 301 s since the list was completed, just over the limit, so the next unforced
    // request is due.
    advance(101s);
    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": false})"), "null");
    finish(server);
}

TEST_F(LiveCommandsScripted, ListWithSafelistIsDueAtOnceAndCanBeForcedWhileReceiving) {
    // The first list is left open after #a, with no 323, so "receiving" holds still while it is
    // checked. The second LIST is answered without a new 321, and #a stays in the list beside #b.
    ScriptedServer server(opening_with("") + "> :srv 001 vorn :Welcome\n" +
                          "> :srv 005 vorn SAFELIST CHANTYPES=# :are supported by this server\n" +
                          sync_line(1) + "< LIST\n" +
                          "> :srv 321 vorn Channel :Users  Name\n"
                          "> :srv 322 vorn #a 5 :first\n" +
                          sync_line(2) + "< LIST\n" + "> :srv 322 vorn #b 7 :second\n" +
                          "> :srv 323 vorn :End of /LIST\n" + sync_line(3) + kQuit);
    start(server);
    wait_sync(1);

    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": false})"), "null");
    wait_sync(2);
    EXPECT_EQ(search(""), R"({"status":"receiving","total":1,"supportsList":true,"connected":true,)"
                          R"("stalled":false,"updatedSecondsAgo":null,"entries":[)"
                          R"({"channel":"#a","users":5,"topic":"first"}]})");
    // Forced while receiving: the list goes on, LIST goes out again.
    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": true})"), "null");
    wait_sync(3);
    // `total` counts the whole list, 2, while `entries` holds only the match for "b".
    EXPECT_EQ(search("b"), R"({"status":"updated","total":2,"supportsList":true,"connected":true,)"
                           R"("stalled":false,"updatedSecondsAgo":0,"entries":[)"
                           R"({"channel":"#b","users":7,"topic":"second"}]})");
    finish(server);
}

TEST_F(LiveCommandsScripted, AServerThatIsNotRunningHasAnIdleList) {
    // No session was started. `supportsList` is true here, unlike for a connected server without
    // SAFELIST, so a reader must look at `connected` as well.
    EXPECT_EQ(search("x"), R"({"status":"idle","total":0,"supportsList":true,"connected":false,)"
                           R"("stalled":false,"updatedSecondsAgo":null,"entries":[]})");
    EXPECT_EQ(call("request_channel_list", R"({"id": 1, "force": true})"),
              "error: Server is not connected.");
}

}  // namespace
}  // namespace vorn::test
