/*
 * Carries session events to their channel and bytes to the server, reporting a failure of either
 * as a SessionError.
 */
#include "core/session/running/session_output.hpp"

#include <boost/asio/steady_timer.hpp>
#include <utility>

#include "core/session/running/stall_watch.hpp"

namespace vorn {

boost::asio::awaitable<Result<void, SessionError>> emit_event(Sender<SessionEvent>& events,
                                                              SessionEvent event) {
    auto sent = co_await events.send(std::move(event));
    if (!sent) {
        co_return fail(SessionError(OtherSessionError{std::string(kEventChannelClosed)}));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<Result<void, SessionError>> write_to_server(
    ByteStream& writer, std::string_view bytes, std::chrono::milliseconds stall_limit) {
    // A steady timer keeps the stall limit independent of wall clock changes, which could
    // otherwise cut a write early or late.
    return write_to_server_watched_by<boost::asio::steady_timer>(writer, bytes, stall_limit);
}

}  // namespace vorn
