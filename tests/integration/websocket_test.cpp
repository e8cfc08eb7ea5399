// IRC over WebSocket against the scripted server (ws and wss): lines become
// messages and messages lines in both modes, the largest message passes and a
// larger one ends the connection, refused handshakes give their status, and
// answers without an IRCv3 subprotocol are refused. InspIRCd's WebSocket
// listeners never pick an IRCv3 subprotocol, so vorn refuses them.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/net/tls_client.hpp"
#include "core/net/websocket_transport.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"

namespace vorn::test {
namespace {

using asio::ip::tcp;

std::vector<DerCertificate> roots_of(const std::string& ca_file) {
    auto roots = read_trusted_roots_pem(ca_file);
    if (!roots) {
        throw FatalError("cannot read " + ca_file);
    }
    return std::move(roots).value();
}

// Where to open a WebSocket session, and over what.
struct Target {
    std::uint16_t port = 0;
    std::string path = "/";
    std::optional<std::vector<DerCertificate>> tls_roots{};  // wss with these roots
};

// Optional only because a spawned task's result must have a default value.
asio::awaitable<std::optional<WebSocketResult>> open_session(Target target,
                                                             asio::any_io_executor blocking) {
    tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect({asio::ip::address_v4::loopback(), target.port},
                                  asio::use_awaitable);
    if (!target.tls_roots) {
        co_return co_await connect_websocket(std::move(socket), "localhost", target.port,
                                             target.path);
    }
    TlsOptions options{"localhost", *target.tls_roots, {}, false, false, {}};
    TlsAttempt secured = co_await tls_connect(std::move(socket), std::move(options), blocking);
    if (!secured.stream) {
        throw FatalError("TLS handshake with the test server failed");
    }
    co_return co_await connect_websocket(std::move(secured.stream).value(), "localhost",
                                         target.port, target.path);
}

// Writes each piece with its own write, then reads until the end of the
// stream; gives what was read, with "<error text>" for any ending but the end.
asio::awaitable<std::string> converse(std::shared_ptr<ByteStream> session,
                                      std::vector<std::string> writes) {
    for (const auto& piece : writes) {
        if (co_await session->write_all(asio::buffer(piece))) {
            co_return "<write failed>";
        }
    }
    std::string received;
    std::array<char, 4096> chunk{};
    for (;;) {
        const auto outcome = co_await session->read_some(asio::buffer(chunk));
        if (outcome.error) {
            co_return outcome.error == asio::error::eof
                ? received
                : received + "<" + outcome.error.message() + ">";
        }
        received.append(chunk.data(), outcome.size);
    }
}

class WebSocketSessions : public ::testing::Test {
protected:
    WebSocketResult open(Target target) {
        return *test::run_to_end(m_strand,
                                 open_session(std::move(target), m_runtime.blocking_executor()));
    }

    // Opens, converses, then lets go of the session's end.
    std::string talk(Target target, std::vector<std::string> writes) {
        auto opened = open(std::move(target));
        if (!opened) {
            return "<refused: " + failure_text(opened.error()) + ">";
        }
        std::shared_ptr<ByteStream> session = std::move(opened).value();
        return test::run_to_end(m_strand, converse(std::move(session), std::move(writes)));
    }

    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
    Strand m_strand = m_runtime.make_strand();
};

TEST_F(WebSocketSessions, BinaryLinesAndMessages) {
    // Lines joined in one write leave as separate messages; a line split over
    // two writes leaves as one; line ends of any shape are dropped. Messages
    // without a line end get one, a message holding two lines gives two.
    ScriptedServer server(
        "< NICK vorn\n"
        "< USER vorn 0 * :vorn\n"
        "< PRIVMSG #a :part\n"
        "<raw PRIVMSG #a :\\xff\n"
        ">raw :irc 001 vorn :hi\n"
        ">raw :irc NOTICE a :one\\r\\n:irc NOTICE a :two\n"
        ">raw :irc NOTICE a :three\\r\\n\n"
        ">raw \n"
        ">raw \\[16384*x]\n"
        "close\n",
        {.websocket = true});
    const std::string received = talk({server.port(), "/caf\u00E9/\u6F22?x=`y`&z=[1]"},
                                      {"NICK vorn\r\nUSER vorn 0 * :vorn\r\n", "PRIVMSG #a :par",
                                       "t\r\n", "PRIVMSG #a :\xff\r\r\n"});
    EXPECT_EQ(received,
              ":irc 001 vorn :hi\r\n:irc NOTICE a :one\r\n:irc NOTICE a :two\r\n"
              ":irc NOTICE a :three\r\n\r\n" +
                  std::string(16384, 'x') + "\r\n");
    const auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST_F(WebSocketSessions, TextModeRepairsOutgoingLines) {
    ScriptedServer server(
        "accept subprotocol=text.ircv3.net\n"
        "<raw PRIVMSG #a :\\xef\\xbf\\xbd!\n"
        "> :irc NOTICE a :caf\u00E9\n"
        "close\n",
        {.websocket = true});
    EXPECT_EQ(talk({server.port()}, {"PRIVMSG #a :\xff!\r\n"}), ":irc NOTICE a :caf\u00E9\r\n");
    const auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST_F(WebSocketSessions, AMessageOverTheLimitEndsTheConnection) {
    // The session reads why, not a plain end of the stream.
    ScriptedServer server(">raw \\[16385*y]\nexpect-close\n", {.websocket = true});
    const auto too_big = make_error_code(boost::beast::websocket::error::message_too_big);
    EXPECT_EQ(talk({server.port()}, {}), "<" + too_big.message() + ">");
    const auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST_F(WebSocketSessions, TheSessionLettingGoClosesTheConnection) {
    ScriptedServer server("< QUIT\nexpect-close\n", {.websocket = true});
    auto opened = open({server.port()});
    ASSERT_TRUE(opened) << failure_text(opened.error());
    {
        std::shared_ptr<ByteStream> session = std::move(opened).value();
        auto quit = [](std::shared_ptr<ByteStream> s) -> asio::awaitable<bool> {
            co_return !co_await s->write_all(asio::buffer(std::string_view("QUIT\r\n")));
        };
        EXPECT_TRUE(test::run_to_end(m_strand, quit(session)));
    }
    const auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST_F(WebSocketSessions, RefusedHandshakes) {
    ScriptedServer server(
        "accept refuse=200\naccept refuse=302\naccept refuse=404\naccept refuse=408\n"
        "accept refuse=503\naccept subprotocol=none\naccept subprotocol=text.inspircd.org\n",
        {.websocket = true});
    const std::string no_subprotocol =
        "The server does not offer IRC over WebSocket (no IRCv3 subprotocol accepted).";
    const std::vector<WebSocketFailure> expected = {
        WebSocketError::refused(200),     WebSocketError::refused(302),
        WebSocketError::refused(404),     WebSocketError::refused(408),
        WebSocketError::refused(503),     WebSocketError::no_subprotocol(),
        WebSocketError::no_subprotocol(),
    };
    for (const auto& failure : expected) {
        auto opened = open({server.port(), "/irc"});
        ASSERT_FALSE(opened) << failure_text(failure);
        EXPECT_EQ(opened.error(), failure) << failure_text(opened.error());
    }
    EXPECT_EQ(failure_text(WebSocketError::refused(404)),
              "The server refused the WebSocket connection (HTTP 404).");
    EXPECT_EQ(failure_text(WebSocketError::no_subprotocol()), no_subprotocol);
    const auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST_F(WebSocketSessions, SecureWebSocket) {
    const PeerEnv certs = required_peer_env("certs");
    ScriptedServer server("< NICK tls\n>raw :irc 001 tls :hi\nclose\n",
                          {.tls_cert = certs.get("CERTS_SERVER_CERT"),
                           .tls_key = certs.get("CERTS_SERVER_KEY"),
                           .websocket = true});
    EXPECT_EQ(talk({server.port(), "/irc", roots_of(certs.get("CERTS_CA"))}, {"NICK tls\r\n"}),
              ":irc 001 tls :hi\r\n");
    const auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST_F(WebSocketSessions, InspircdOffersNoIrcv3Subprotocol) {
    const PeerEnv inspircd = required_peer_env("inspircd");
    const auto roots = roots_of(inspircd.get("INSPIRCD_CA"));
    for (const auto& target : {Target{inspircd.port("INSPIRCD_WS_PORT"), "/"},
                               Target{inspircd.port("INSPIRCD_WSS_PORT"), "/", roots}}) {
        auto opened = open(target);
        ASSERT_FALSE(opened);
        EXPECT_EQ(failure_text(opened.error()),
                  "The server does not offer IRC over WebSocket (no IRCv3 subprotocol accepted).");
    }
}

}  // namespace
}  // namespace vorn::test
