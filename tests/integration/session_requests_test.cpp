// Requests of the command layer to a live session: against the scripted
// server, byte for byte, for the line checks, the typing gates and multiline
// batches; against ngircd (no echo-message) and InspIRCd (echo-message) for
// the local echo of what was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/runtime.hpp"
#include "core/session/attempt/session_start.hpp"
#include "core/session/requests/multiline_request.hpp"
#include "core/session/requests/request_handling.hpp"
#include "core/session/requests/request_senders.hpp"
#include "core/session/requests/typing_request.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/session_test_config.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

const std::string kWelcome = "> :srv 001 vorn :Welcome\n";
const std::string kQuit = "< QUIT :done\n> ERROR :bye\nexpect-close\n";

// The opening of a registration that is offered `offered` and asks for and
// is granted `granted`.
std::string opening_with(const std::string& offered = "unknown-cap",
                         const std::string& granted = "") {
    std::string script =
        "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n> :srv CAP * LS :" + offered + "\n";
    if (!granted.empty()) {
        script += "< CAP REQ :" + granted + "\n> :srv CAP vorn ACK :" + granted + "\n";
    }
    return script + "< CAP END\n";
}

// A line from someone else that the test waits for, to know that the
// session has handled every line the server sent before it.
std::string sync_line(int n) {
    return "> :sync!u@h PRIVMSG vorn :" + std::to_string(n) + "\n";
}

bool is_message(const SessionEvent& event, std::string_view sender, std::string_view text) {
    const auto* message = std::get_if<MessageEvent>(&event.payload);
    return message && message->sender == sender && message->text == text;
}

// One running session as a scenario sees it.
struct Live {
    SessionHandle handle;
    Receiver<SessionEvent> events;
    SettingsHandle settings;
    std::vector<SessionEvent> seen;

    // Takes events until one matches; false when the session ended first.
    asio::awaitable<bool> wait_for(std::function<bool(const SessionEvent&)> wanted) {
        while (auto event = co_await events.receive()) {
            seen.push_back(std::move(*event));
            if (wanted(seen.back())) {
                co_return true;
            }
        }
        co_return false;
    }

    asio::awaitable<bool> wait_connected() {
        co_return co_await wait_for([](const SessionEvent& event) {
            return std::holds_alternative<ConnectedEvent>(event.payload);
        });
    }

    asio::awaitable<bool> wait_sync(int n) {
        const std::string text = std::to_string(n);
        co_return co_await wait_for(
            [&text](const SessionEvent& event) { return is_message(event, "sync", text); });
    }

    // Takes the remaining events until the session has ended.
    asio::awaitable<void> drain() {
        co_await wait_for([](const SessionEvent&) { return false; });
    }

    // Whether a system line with this text was published to `target`.
    bool echoed(std::string_view target, std::string_view text) const {
        for (const auto& event : seen) {
            const auto* message = std::get_if<MessageEvent>(&event.payload);
            if (message && message->sender == "*" && message->target == target &&
                message->text == text) {
                return true;
            }
        }
        return false;
    }
};

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

class SessionRequests : public ::testing::Test {
protected:
    static ConnectionConfig config_for(std::uint16_t port) { return local_session_config(port); }

    Live start(ConnectionConfig config) {
        SettingsHandle settings = config.general_settings;
        auto started =
            start_session(m_runtime, std::move(config), std::nullopt, SaslChoice::none());
        if (!started) {
            throw std::runtime_error(started.error());
        }
        return Live{
            std::move(started->handle), std::move(started->events), std::move(settings), {}};
    }

    template <class Scenario>
    void play(Live& live, Scenario scenario) {
        test::run_to_end(m_runtime.executor(), scenario(live));
    }

    static void expect_completed(ScriptedServer& server) {
        const auto outcome = server.finish();
        EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
    }

    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
};

std::string error_of(const Result<void, std::string>& result) {
    return result ? "ok" : result.error();
}

std::string error_of(const RequestAnswer& answer) {
    return answer ? "sent as " + answer->nickname : answer.error();
}

std::string error_of(const Result<std::optional<SentLine>, std::string>& answer) {
    if (!answer) {
        return answer.error();
    }
    if (!*answer) {
        return "not as one message";
    }
    return "sent as " + (*answer)->nickname + ((*answer)->echo_expected ? ", echoed" : "");
}

const std::string kLine510 = "PRIVMSG bob :" + std::string(510 - 13, 'x');
const std::string kLine511 = kLine510 + "x";

asio::awaitable<void> line_checks(Live& live) {
    // Taken before the welcome: a message is refused, a typing notification
    // is answered as sent, and neither is written.
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "bob", Typing::Active)), "ok");
    EXPECT_EQ(error_of(co_await send_line(live.handle, "PRIVMSG bob :early", std::nullopt,
                                          std::nullopt, false)),
              kNotYetConnected);
    EXPECT_TRUE(co_await live.wait_connected());
    EXPECT_EQ(error_of(co_await send_line(live.handle, kLine510, std::nullopt, std::nullopt, true)),
              "sent as vorn");
    EXPECT_EQ(error_of(co_await send_line(live.handle, kLine511, std::nullopt, std::nullopt, true)),
              kMessageTooLong);
    EXPECT_EQ(error_of(co_await send_line(live.handle, "PRIVMSG bob :a\r\nQUIT :injected",
                                          std::nullopt, std::nullopt, false)),
              kEnterOneLine);
    EXPECT_EQ(error_of(co_await send_raw_line(live.handle, "PRIVMSG bob :a\nQUIT :injected")),
              kEnterOneLine);
    EXPECT_EQ(error_of(co_await request_connection(live.handle, "SETNAME :a\rQUIT", "setname",
                                                   kSetnameRefusal)),
              kEnterOneLine);
    // The server did not acknowledge setname: the request's own refusal.
    EXPECT_EQ(error_of(co_await request_connection(live.handle, "SETNAME :new", kSetnameCapability,
                                                   kSetnameRefusal)),
              kSetnameRefusal);
    EXPECT_EQ(error_of(co_await send_raw_line(live.handle, "QUIT :done")), "ok");
    co_await live.drain();
}

TEST_F(SessionRequests, LinesAreCheckedBeforeAnythingIsWritten) {
    ScriptedServer server(opening_with() + "sleep 500\n" + kWelcome + "< " + kLine510 + "\n" +
                          kQuit);
    Live live = start(config_for(server.port()));
    play(live, line_checks);
    expect_completed(server);
}

asio::awaitable<void> typing_gates(Live& live) {
    EXPECT_TRUE(co_await live.wait_sync(1));
    // CLIENTTAGDENY=* refuses every client tag.
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "bob", Typing::Active)), "ok");
    EXPECT_EQ(error_of(co_await send_raw_line(live.handle, "PING :mark1")), "ok");
    EXPECT_TRUE(co_await live.wait_sync(2));
    // Now "typing" is excepted; bob's server answers 401, #c's 404.
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "bob", Typing::Active)), "ok");
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "#c", Typing::Active)), "ok");
    EXPECT_TRUE(co_await live.wait_sync(3));
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "BOB", Typing::Paused)), "ok");
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "#c", Typing::Paused)), "ok");
    // "active" repeats only after the repeat interval.
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Active)), "ok");
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Active)), "ok");
    co_await pause(450ms);
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Active)), "ok");
    // "done" never twice in a row, unless a message went between.
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Done)), "ok");
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Done)), "ok");
    EXPECT_EQ(error_of(co_await send_line(live.handle, "PRIVMSG amy :hi", std::nullopt,
                                          std::nullopt, true)),
              "sent as vorn");
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Done)), "ok");
    // A message to bob lifts the refusal.
    EXPECT_EQ(error_of(co_await send_raw_line(live.handle, "PRIVMSG bob :back")), "ok");
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "bob", Typing::Active)), "ok");
    // The user's switch is read for every notification.
    replace_settings(*live.settings, GeneralSettings{.send_typing = false});
    EXPECT_EQ(error_of(co_await send_typing(live.handle, "amy", Typing::Active)), "ok");
    EXPECT_EQ(error_of(co_await send_raw_line(live.handle, "QUIT :done")), "ok");
    co_await live.drain();
}

TEST_F(SessionRequests, TypingNotificationsPassOnlyTheirGates) {
    ScriptedServer server(
        opening_with("message-tags", "message-tags") + kWelcome +
        "> :srv 005 vorn CLIENTTAGDENY=* :are supported by this server\n" + sync_line(1) +
        "< PING :mark1\n" +
        "> :srv 005 vorn CLIENTTAGDENY=*,-typing :are supported by this server\n" + sync_line(2) +
        "< @+typing=active TAGMSG bob\n"
        "< @+typing=active TAGMSG #c\n"
        "> :srv 401 vorn bob :No such nick\n"
        "> :srv 404 vorn #c :Cannot send to channel\n" +
        sync_line(3) +
        "< @+typing=active TAGMSG amy\n"
        "< @+typing=active TAGMSG amy\n"
        "< @+typing=done TAGMSG amy\n"
        "< PRIVMSG amy :hi\n"
        "< @+typing=done TAGMSG amy\n"
        "< PRIVMSG bob :back\n"
        "< @+typing=active TAGMSG bob\n" +
        kQuit);
    ConnectionConfig config = config_for(server.port());
    config.general_settings = make_settings_holder(GeneralSettings{.send_typing = true});
    config.limits.typing_repeat = 400ms;
    Live live = start(std::move(config));
    play(live, typing_gates);
    expect_completed(server);
}

// Batches go out whole within the server's limits; beyond them the sender
// hears "not as one message" and nothing is written.
asio::awaitable<void> multiline_batches(Live& live) {
    EXPECT_TRUE(co_await live.wait_connected());
    // Named first: g++ cannot take braced lists of texts inside co_await.
    const std::vector<std::string> within_limits = {"abcd", "efg", "h"};
    const std::vector<std::string> one_byte_more = {"abcde", "efg", "h"};
    const std::vector<std::string> one_line_more = {"a", "b", "c", "d"};
    const std::vector<std::string> one_line = {"a"};
    EXPECT_EQ(error_of(co_await send_multiline_message(live.handle, "bob", within_limits)),
              "sent as vorn, echoed");
    EXPECT_EQ(error_of(co_await send_multiline_message(live.handle, "bob", one_byte_more)),
              "not as one message");
    EXPECT_EQ(error_of(co_await send_multiline_message(live.handle, "bob", one_line_more)),
              "not as one message");
    EXPECT_EQ(error_of(co_await send_multiline_message(live.handle, "#c", one_line)),
              kJoinBeforeSending);
    EXPECT_EQ(error_of(co_await send_raw_line(live.handle, "QUIT :done")), "ok");
    co_await live.drain();
}

TEST_F(SessionRequests, MultilineMessagesWithinTheServersLimitsGoAsOneBatch) {
    // Batches of this process are numbered in order; the one sent is the next.
    const std::string ref = "ml" + std::to_string(next_multiline_batch_number() + 1);
    ScriptedServer server(
        opening_with("batch draft/multiline=max-bytes=10,max-lines=3 echo-message",
                     "batch draft/multiline echo-message") +
        kWelcome + "< BATCH +" + ref +
        " draft/multiline bob\n"
        "< @batch=" +
        ref +
        " PRIVMSG bob :abcd\n"
        "< @batch=" +
        ref +
        " PRIVMSG bob :efg\n"
        "< @batch=" +
        ref +
        " PRIVMSG bob :h\n"
        "< BATCH -" +
        ref + "\n" + kQuit);
    Live live = start(config_for(server.port()));
    play(live, multiline_batches);
    expect_completed(server);
}

// A NOTICE with a local echo: the echo is shown exactly when the server
// will not echo the line itself.
asio::awaitable<void> notice_with_echo(Live& live, std::string channel, bool echo_message) {
    const std::string text = "checking the local echo";
    EXPECT_TRUE(co_await live.wait_connected());
    EXPECT_EQ(error_of(co_await send_join(live.handle, channel, "")), "ok");
    EXPECT_TRUE(co_await live.wait_for([&channel](const SessionEvent& event) {
        const auto* joined = std::get_if<JoinedEvent>(&event.payload);
        return joined && joined->channel == channel;
    }));
    // Named first: g++ 12 relocates class temporaries of a co_await
    // expression bitwise, which breaks short strings inside them.
    std::string line = "NOTICE " + channel + " :" + text;
    std::optional<std::string> joined = channel;
    std::optional<LocalEcho> echo = LocalEcho{channel, text};
    auto sent =
        co_await send_line(live.handle, std::move(line), std::move(joined), std::move(echo), true);
    EXPECT_TRUE(sent);
    if (sent) {
        EXPECT_EQ(sent->echo_expected, echo_message);
    }
    cancel_session(live.handle);
    co_await live.drain();
    EXPECT_EQ(live.echoed(channel, text), !echo_message);
}

class RealServerRequests : public SessionRequests {
protected:
    void check_local_echo(std::string_view peer, std::string_view port_key, bool echo_message) {
        const PeerEnv env = required_peer_env(peer);
        ConnectionConfig config = config_for(env.port(port_key));
        config.nickname = unique_nick("rq");
        config.limits.registration = 20s;
        config.limits.welcome = 30s;
        Live live = start(std::move(config));
        const std::string channel = "#vreq" + std::to_string(::getpid());
        play(live, [&](Live& l) { return notice_with_echo(l, channel, echo_message); });
    }
};

TEST_F(RealServerRequests, NgircdWithoutEchoMessageShowsTheLocalEcho) {
    check_local_echo("ngircd", "NGIRCD_PORT", false);
}

TEST_F(RealServerRequests, InspircdWithEchoMessageShowsNoLocalEcho) {
    check_local_echo("inspircd", "INSPIRCD_PORT", true);
}

}  // namespace
}  // namespace vorn::test
