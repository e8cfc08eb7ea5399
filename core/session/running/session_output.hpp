// The two ways a session speaks: events to the supervisor, lines to the
// server. Both wait (for room in the event channel, for the write), and both
// end the session when they fail.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/session_event.hpp"
#include "core/net/byte_stream.hpp"
#include "core/runtime/channel.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

inline constexpr std::size_t kSessionEventCapacity = 256;

// The short text of a send on an event channel whose receiver is gone.
inline constexpr std::string_view kEventChannelClosed = "sending on a closed channel";

// Publishes one event, waiting while the channel is full; events leave in
// the order of the calls.
boost::asio::awaitable<Result<void, SessionError>> emit_event(Sender<SessionEvent>& events,
                                                              SessionEvent event);

// Writes `bytes` whole (they carry their own CR LF). A server that stops
// reading would hold the write, and with it the whole session, for good:
// when the server has taken no byte for `stall_limit` the stream is closed
// and the session ends with PingTimeout, as it does for a silent server, so
// that supervision reconnects. The limit counts from the last byte taken,
// not from the start of the write, so a server that reads slowly is kept
// however long the write lasts. What counts as taken is what the transport
// reports (over TLS a record at a time, over WebSocket what the pipe to the
// WebSocket task takes) and, over TCP, the bytes the server's kernel
// acknowledges: the socket's send buffer can hold a write for long while a
// slow server reads on. The cut comes within a quarter limit after the limit.
boost::asio::awaitable<Result<void, SessionError>> write_to_server(
    ByteStream& writer, std::string_view bytes, std::chrono::milliseconds stall_limit);

}  // namespace vorn
