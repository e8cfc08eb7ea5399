/*
 * Sends a session's events and its server bytes, and turns a failure of either into the session
 * error that callers pass on as their own outcome.
 */
#include "core/session/session_output.hpp"

#include <boost/asio/buffer.hpp>
#include <utility>

namespace vorn {

boost::asio::awaitable<Result<void, SessionError>> emit_event(Sender<SessionEvent>& events,
                                                              SessionEvent event) {
    auto sent = co_await events.send(std::move(event));
    if (!sent) {
        co_return fail(SessionError(OtherSessionError{std::string(kEventChannelClosed)}));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<Result<void, SessionError>> write_to_server(ByteStream& writer,
                                                                   std::string_view bytes) {
    // The buffer only refers to `bytes`, so the caller's text must stay alive until this write has
    // finished.
    const auto error = co_await writer.write_all(boost::asio::buffer(bytes.data(), bytes.size()));
    if (error) {
        co_return fail(session_error_from(transport_error(error)));
    }
    co_return ok<SessionError>();
}

}  // namespace vorn
