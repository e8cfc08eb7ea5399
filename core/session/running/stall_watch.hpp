// The watch behind write_to_server (session_output.hpp), on the clock of the
// timer it is given: the session's steady timer, or in a test one whose
// clock the test moves, so that when a cut comes is a matter of that clock's
// steps and not of how busy the machine is.
#pragma once

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/stream_errors.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

namespace detail {

// Watches one write for a server that takes nothing. The watch closes the
// stream rather than cancelling the write: closing ends a pending write on
// every transport (TLS and the WebSocket pipe included), while not every one
// of them honours a cancellation. It runs on the session's strand, like the
// write, so its state needs no lock. It never re-arms the timer from the
// writing side: a wait that had already fired, its handler still queued,
// would then close a stream that just made progress. It looks at the time of
// the last progress when it wakes and sleeps on until that time's limit.
//
// Over TCP a write can wait while the server reads on: the socket reports
// room only once enough of its queue has drained. So the bytes the server's
// kernel acknowledged count as progress too. The watch sees them only when
// it wakes, and dates them then, which is no earlier than they came; it
// wakes every quarter limit while the stream can tell, so that a server
// that stops is cut within a quarter limit of a limit after its last byte.
template <class Timer>
struct StallWatch {
    using Clock = typename Timer::clock_type;

    struct State {
        bool finished = false;
        bool stalled = false;
        typename Clock::time_point last_progress;
        std::optional<std::uint64_t> acknowledged;
    };

    std::shared_ptr<State> state;
    ByteStream* writer;
    Timer* timer;
    std::chrono::milliseconds limit;

    void look_again(typename Clock::time_point now) const {
        auto at = state->last_progress + limit;
        if (state->acknowledged) {
            at = std::min(at, now + limit / 4);
        }
        timer->expires_at(at);
        timer->async_wait(*this);
    }

    void operator()(const boost::system::error_code& error) const {
        // A timer that was destroyed with the write ends its wait with an
        // error: nothing here is alive then but the state.
        if (error || state->finished) {
            return;
        }
        const auto now = Clock::now();
        const auto acknowledged = writer->acknowledged_bytes();
        if (acknowledged && state->acknowledged && *acknowledged > *state->acknowledged) {
            state->last_progress = now;
        }
        state->acknowledged = acknowledged;
        if (now < state->last_progress + limit) {
            look_again(now);
            return;
        }
        state->stalled = true;
        writer->close();
    }
};

}  // namespace detail

// write_to_server with its watch on `Timer` (a boost::asio
// basic_waitable_timer) and that timer's clock.
template <class Timer>
boost::asio::awaitable<Result<void, SessionError>> write_to_server_watched_by(
    ByteStream& writer, std::string_view bytes, std::chrono::milliseconds stall_limit) {
    using Watch = detail::StallWatch<Timer>;
    auto state = std::make_shared<typename Watch::State>();
    state->last_progress = Watch::Clock::now();
    state->acknowledged = writer.acknowledged_bytes();
    Timer timer(co_await boost::asio::this_coro::executor);
    Watch{state, &writer, &timer, stall_limit}.look_again(state->last_progress);
    boost::system::error_code error;
    while (!bytes.empty() && !error) {
        const WriteOutcome written =
            co_await writer.write_some(boost::asio::buffer(bytes.data(), bytes.size()));
        error = written.error;
        if (written.size > 0) {
            bytes.remove_prefix(std::min(written.size, bytes.size()));
            state->last_progress = Watch::Clock::now();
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
