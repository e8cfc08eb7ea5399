// IRC over WebSocket: the handshake with the IRCv3 subprotocols, then two
// background tasks that hide the message framing from the session.
//
// The session gets back the near end of an in-memory pipe and reads and
// writes IRC lines on it exactly as on TCP. The writer task turns each line
// the session writes into one message; the reader task turns each message the
// server sends into a line. When the server closes the connection, the
// session reads the end of the stream; when the connection fails (a receive
// error, a message over the limit, a send that fails or takes too long), the
// session's read gives that failure's error code, so it can say what went
// wrong. When the session lets go of its end, the writer closes the
// connection.
//
// The server must pick one of the offered IRCv3 subprotocols. The WebSocket
// client does not check that itself, so an answer that names none, or another
// one, is refused here.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/base/result.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/websocket_request.hpp"

namespace vorn {

// The largest message, and frame, the client accepts from the server.
inline constexpr std::size_t kMaxWebSocketMessageBytes = 16384;

struct WebSocketLimits {
    // The opening handshake.
    std::chrono::milliseconds handshake = std::chrono::seconds(15);
    // Handing one message to the connection (the writer ends when it fails).
    std::chrono::milliseconds send = std::chrono::seconds(30);
    // The closing handshake once the writer has ended.
    std::chrono::milliseconds close = std::chrono::seconds(5);
};

using WebSocketResult = Result<ByteStreamPtr, WebSocketFailure>;

// Runs the handshake for ws://host:port<target> over an open TCP stream, or
// wss:// over a TLS stream whose own handshake is done. `path` has passed the
// profile's WebSocket path check. On success the writer and reader tasks run
// on a strand of their own and the near end of the pipe is returned.
boost::asio::awaitable<WebSocketResult> connect_websocket(boost::asio::ip::tcp::socket stream,
                                                          std::string host, std::uint16_t port,
                                                          std::string path,
                                                          WebSocketLimits limits = {});

boost::asio::awaitable<WebSocketResult> connect_websocket(
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream, std::string host,
    std::uint16_t port, std::string path, WebSocketLimits limits = {});

}  // namespace vorn
