#include "core/session/running/session_output.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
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

// The watch closes the stream rather than cancelling the write: closing ends
// a pending write on every transport (TLS and the WebSocket pipe included),
// while not every one of them honours a cancellation. The watch runs on the
// session's strand, like the write, so `finished` needs no lock; it keeps a
// watch that fired just as the write completed from closing a stream that is
// still in use.
boost::asio::awaitable<Result<void, SessionError>> write_to_server(
    ByteStream& writer, std::string_view bytes, std::chrono::milliseconds stall_limit) {
    struct Watch {
        bool finished = false;
        bool stalled = false;
    };
    auto watch = std::make_shared<Watch>();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, stall_limit);
    timer.async_wait([watch, &writer](const boost::system::error_code& error) {
        if (!error && !watch->finished) {
            watch->stalled = true;
            writer.close();
        }
    });
    const auto error = co_await writer.write_all(boost::asio::buffer(bytes.data(), bytes.size()));
    watch->finished = true;
    if (watch->stalled) {
        co_return fail(SessionError(PingTimeout{}));
    }
    if (error) {
        co_return fail(session_error_from(transport_error(error)));
    }
    co_return ok<SessionError>();
}

}  // namespace vorn
