// The two ways a session speaks: events to the supervisor, lines to the
// server. Both wait (for room in the event channel, for the write), and both
// end the session when they fail.
#pragma once

#include <boost/asio/awaitable.hpp>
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

// Writes `bytes` whole (they carry their own CR LF).
boost::asio::awaitable<Result<void, SessionError>> write_to_server(ByteStream& writer,
                                                                   std::string_view bytes);

}  // namespace vorn
