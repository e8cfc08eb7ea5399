// The WebSocket client against a bare server written here on raw sockets,
// for what the scripted test server cannot show: the exact request line and
// headers, and the time limits (set to milliseconds) of the handshake and of
// a message the server never takes.
#include "core/net/websocket_transport.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <optional>
#include <string>

#include "core/base/base64.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The server's half of the opening handshake (RFC 6455, section 4.2.2).
std::string accept_key(std::string_view request) {
    const std::string_view name = "Sec-WebSocket-Key: ";
    const auto at = request.find(name);
    const auto end = request.find("\r\n", at);
    const std::string key = std::string(request.substr(at + name.size(), end - at - name.size())) +
                            "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest.data());
    return base64::encode(digest);
}

std::string upgrade_answer(std::string_view request, std::string_view subprotocol) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept_key(request) + "\r\nSec-WebSocket-Protocol: " + std::string(subprotocol) +
           "\r\n\r\n";
}

// Takes one connection, reads the request head into `request` and writes what
// `answer` makes of it (nothing when it gives nothing). The connection stays
// open in `kept`, unread from then on.
asio::awaitable<void> serve_once(tcp::acceptor& acceptor, std::string& request,
                                 std::function<std::optional<std::string>(std::string_view)> answer,
                                 std::optional<tcp::socket>& kept) {
    kept.emplace(co_await acceptor.async_accept(asio::use_awaitable));
    std::string head;
    const auto size = co_await asio::async_read_until(*kept, asio::dynamic_buffer(head), "\r\n\r\n",
                                                      asio::use_awaitable);
    request = head.substr(0, size);
    if (auto reply = answer(request)) {
        co_await asio::async_write(*kept, asio::buffer(*reply), asio::use_awaitable);
    }
}

struct Peer {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::string request;
    std::optional<tcp::socket> kept;

    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    tcp::socket client() {
        tcp::socket socket(io);
        socket.connect(acceptor.local_endpoint());
        return socket;
    }
};

// co_spawn hands back default-constructible results only.
asio::awaitable<std::optional<WebSocketResult>> open(tcp::socket socket, std::string path,
                                                     WebSocketLimits limits) {
    const auto port = socket.remote_endpoint().port();
    co_return co_await connect_websocket(std::move(socket), "127.0.0.1", port, std::move(path),
                                         limits);
}

TEST(WebSocketTransport, RequestsTheEncodedTargetWithTheIrcOffer) {
    Peer peer;
    asio::co_spawn(
        peer.io,
        serve_once(
            peer.acceptor, peer.request,
            [](std::string_view) { return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"; },
            peer.kept),
        asio::detached);
    auto result =
        asio::co_spawn(peer.io, open(peer.client(), "/caf\u00E9?q=\"x\"", {}), asio::use_future);
    peer.io.run();
    const auto opened = *result.get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_text(opened.error()),
              "The server refused the WebSocket connection (HTTP 404).");
    EXPECT_TRUE(peer.request.starts_with("GET /caf%C3%A9?q=%22x%22 HTTP/1.1\r\n")) << peer.request;
    EXPECT_NE(peer.request.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"),
              std::string::npos)
        << peer.request;
    EXPECT_NE(peer.request.find("\r\nSec-WebSocket-Protocol: binary.ircv3.net, text.ircv3.net\r\n"),
              std::string::npos)
        << peer.request;
    EXPECT_NE(
        peer.request.find("\r\nOrigin: http://127.0.0.1:" + std::to_string(peer.port()) + "\r\n"),
        std::string::npos)
        << peer.request;
}

TEST(WebSocketTransport, HandshakeLimit) {
    Peer peer;
    asio::co_spawn(
        peer.io,
        serve_once(
            peer.acceptor, peer.request, [](std::string_view) { return std::nullopt; }, peer.kept),
        asio::detached);
    auto result =
        asio::co_spawn(peer.io, open(peer.client(), "/", {.handshake = 50ms}), asio::use_future);
    peer.io.run();
    const auto opened = *result.get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(std::get<boost::system::error_code>(opened.error()), asio::error::timed_out);
}

// Writes lines until the pipe refuses them, then reads what is left.
asio::awaitable<std::string> flood_then_read(ByteStream& session) {
    const std::string line = "PRIVMSG #flood :" + std::string(400, 'f') + "\r\n";
    boost::system::error_code refused;
    while (!refused) {
        refused = co_await session.write_all(asio::buffer(line));
    }
    std::array<char, 64> buffer{};
    const auto outcome = co_await session.read_some(asio::buffer(buffer));
    co_return refused == outcome.error ? outcome.error.message() : "writes: " + refused.message();
}

TEST(WebSocketTransport, SendLimitEndsTheConnection) {
    Peer peer;
    // Tiny kernel buffers on both sides, so a server that never reads makes
    // the client's sends wait.
    peer.acceptor.set_option(asio::socket_base::receive_buffer_size(1024));
    asio::co_spawn(
        peer.io,
        serve_once(
            peer.acceptor, peer.request,
            [](std::string_view request) { return upgrade_answer(request, "binary.ircv3.net"); },
            peer.kept),
        asio::detached);
    tcp::socket socket = peer.client();
    socket.set_option(asio::socket_base::send_buffer_size(1024));
    auto result = asio::co_spawn(
        peer.io, open(std::move(socket), "/", {.send = 50ms, .close = 50ms}), asio::use_future);
    peer.io.run_one();
    while (result.wait_for(0s) != std::future_status::ready) {
        peer.io.run_one();
    }
    auto opened = *result.get();
    ASSERT_TRUE(opened) << failure_text(opened.error());
    ByteStreamPtr session = std::move(opened).value();
    auto ending = asio::co_spawn(peer.io, flood_then_read(*session), asio::use_future);
    peer.io.restart();
    peer.io.run();
    // The writer gave up on the stuck message and closed: the session's
    // writes were refused and its read tells why.
    EXPECT_EQ(ending.get(), asio::error::make_error_code(asio::error::timed_out).message());
}

}  // namespace
}  // namespace vorn
