#include "core/session/running/session_output.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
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

namespace {

// Watches one write for a server that takes nothing. The watch closes the
// stream rather than cancelling the write: closing ends a pending write on
// every transport (TLS and the WebSocket pipe included), while not every one
// of them honours a cancellation. It runs on the session's strand, like the
// write, so its state needs no lock. It never re-arms the timer from the
// writing side: a wait that had already fired, its handler still queued,
// would then close a stream that just made progress. It looks at the time of
// the last progress when it wakes and sleeps on until that time's limit.
struct StallWatch {
    struct State {
        bool finished = false;
        bool stalled = false;
        std::chrono::steady_clock::time_point last_progress;
    };

    std::shared_ptr<State> state;
    ByteStream* writer;
    boost::asio::steady_timer* timer;
    std::chrono::milliseconds limit;

    void operator()(const boost::system::error_code& error) const {
        // A timer that was destroyed with the write ends its wait with an
        // error: nothing here is alive then but the state.
        if (error || state->finished) {
            return;
        }
        const auto deadline = state->last_progress + limit;
        if (std::chrono::steady_clock::now() < deadline) {
            timer->expires_at(deadline);
            timer->async_wait(*this);
            return;
        }
        state->stalled = true;
        writer->close();
    }
};

}  // namespace

boost::asio::awaitable<Result<void, SessionError>> write_to_server(
    ByteStream& writer, std::string_view bytes, std::chrono::milliseconds stall_limit) {
    auto state = std::make_shared<StallWatch::State>();
    state->last_progress = std::chrono::steady_clock::now();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    state->last_progress + stall_limit);
    timer.async_wait(StallWatch{state, &writer, &timer, stall_limit});
    boost::system::error_code error;
    while (!bytes.empty() && !error) {
        const WriteOutcome written =
            co_await writer.write_some(boost::asio::buffer(bytes.data(), bytes.size()));
        error = written.error;
        if (written.size > 0) {
            bytes.remove_prefix(std::min(written.size, bytes.size()));
            state->last_progress = std::chrono::steady_clock::now();
        }
    }
    state->finished = true;
    if (state->stalled) {
        co_return fail(SessionError(PingTimeout{}));
    }
    if (error) {
        co_return fail(session_error_from(transport_error(error)));
    }
    co_return ok<SessionError>();
}

}  // namespace vorn
