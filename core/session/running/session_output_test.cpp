#include "core/session/running/session_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/net/asio_byte_stream.hpp"
#include "core/net/memory_pipe.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/session/running/stall_watch.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A steady clock that stands still until the test moves it. The cases over
// the memory pipe run on it: the slow server's pauses and the stall watch
// both sleep on it, so when a write was cut is counted in its steps, however
// busy the machine is.
struct TestClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<TestClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept { return current; }
    static inline time_point current{};
};

// Tells the reactor that every wait is over already, so that each poll
// holds the timers against the test's clock instead of sleeping on the real
// one.
struct NoWait {
    static TestClock::duration to_wait_duration(const TestClock::duration&) { return {}; }
    static TestClock::duration to_wait_duration(const TestClock::time_point&) { return {}; }
};
using TestTimer = asio::basic_waitable_timer<TestClock, NoWait>;

// How far the test's clock moves at a time.
constexpr auto kStep = 1ms;
// Far beyond any case here: a write still going then has hung.
constexpr auto kGiveUp = 60s;

// The server's side of the pipe holds this much, so the session's write
// goes on only as fast as the server takes bytes.
constexpr std::size_t kRoom = 16;
// Many times the pause between two takes of the slow server, so that only a
// server that stops taking runs into it.
constexpr auto kLimit = 500ms;

// What a server took and when it took its last byte.
template <class TimePoint>
struct Taken {
    std::string bytes;
    TimePoint last{};
};

// How a slow server reads: a piece at a time, with a pause before each.
struct Pace {
    std::size_t piece = 0;
    std::chrono::nanoseconds pause{};
};

// A server that takes a piece at the given pace until `slow_until`, then
// everything up to `total` bytes when `rest` is set, or nothing more. It
// pauses on `Timer` and reads the time on its clock.
template <class Timer, class TimePoint = typename Timer::time_point>
asio::awaitable<Taken<TimePoint>> take(ByteStream& server, std::size_t total, Pace pace,
                                       TimePoint slow_until, bool rest) {
    using Now = typename Timer::clock_type;
    Taken<TimePoint> taken;
    std::string piece(std::max<std::size_t>(pace.piece, 64 * 1024), '\0');
    Timer pause(co_await asio::this_coro::executor);
    while (taken.bytes.size() < total) {
        std::size_t most = piece.size();
        if (Now::now() < slow_until) {
            pause.expires_after(pace.pause);
            co_await pause.async_wait(asio::use_awaitable);
            most = pace.piece;
        } else if (!rest) {
            break;
        }
        const ReadOutcome outcome = co_await server.read_some(asio::buffer(piece.data(), most));
        if (outcome.error) {
            break;
        }
        taken.bytes.append(piece.data(), outcome.size);
        taken.last = Now::now();
    }
    co_return taken;
}

template <class TimePoint>
struct Written {
    Result<void, SessionError> result;
    TimePoint ended;
};

// The session's write: on the test's clock when `Timer` is the test's, else
// the session's own write_to_server on the real clock.
template <class Timer, class TimePoint = typename Timer::time_point>
asio::awaitable<Written<TimePoint>> timed_write(ByteStream& session, std::string bytes,
                                                std::chrono::milliseconds limit) {
    auto result = std::is_same_v<Timer, TestTimer>
                      ? co_await write_to_server_watched_by<TestTimer>(session, bytes, limit)
                      : co_await write_to_server(session, bytes, limit);
    co_return Written<TimePoint>{std::move(result), Timer::clock_type::now()};
}

template <class TimePoint>
bool is_ping_timeout(const Written<TimePoint>& written) {
    return !written.result && std::holds_alternative<PingTimeout>(written.result.error());
}

class WriteToServer : public ::testing::Test {
protected:
    using Time = TestClock::time_point;

    // Writes `bytes` to a server that takes them as `take` says, both on one
    // thread and on the test's clock, and gives the outcome of both. Whatever
    // is due at one reading of the clock runs before it moves on a step.
    std::pair<Written<Time>, Taken<Time>> run(const std::string& bytes, Clock::duration slow_for,
                                              bool rest) {
        asio::io_context io;
        auto pipe = make_memory_pipe(io.get_executor(), kRoom);
        m_began = TestClock::now();
        auto taken = asio::co_spawn(
            io,
            take<TestTimer>(*pipe.far_end, bytes.size(), {kRoom, 5ms}, m_began + slow_for, rest),
            asio::use_future);
        auto written = asio::co_spawn(io, timed_write<TestTimer>(*pipe.near_end, bytes, kLimit),
                                      asio::use_future);
        for (;;) {
            while (io.poll() > 0) {
            }
            if (io.stopped() || TestClock::now() - m_began > kGiveUp) {
                break;
            }
            TestClock::current += kStep;
        }
        if (!io.stopped()) {
            throw std::runtime_error("the write or the server was still going after a minute");
        }
        return {written.get(), taken.get()};
    }

    Time m_began{};
};

std::string payload(std::size_t size = 64 * 1024) {
    std::string bytes;
    for (int i = 0; bytes.size() < size; ++i) {
        bytes += "PRIVMSG #c :" + std::to_string(i) + "\r\n";
    }
    return bytes;
}

// The write lasts twice the limit and more, and the server never stops
// taking for long: it is kept.
TEST_F(WriteToServer, AServerThatReadsSlowlyIsKeptHoweverLongTheWriteLasts) {
    const std::string bytes = payload();
    auto [written, taken] = run(bytes, 2 * kLimit, true);
    EXPECT_TRUE(written.result) << session_error_text(written.result.error());
    EXPECT_EQ(taken.bytes, bytes);
    EXPECT_GE(written.ended - m_began, 2 * kLimit);
}

// A server that takes for twice the limit and then stops is cut one limit
// after its last byte, not one limit after the write began, and not much
// later either: within the quarter limit the watch allows itself.
TEST_F(WriteToServer, AServerThatStopsTakingIsCutALimitAfterItsLastByte) {
    const std::string bytes = payload();
    auto [written, taken] = run(bytes, 2 * kLimit, false);
    EXPECT_TRUE(is_ping_timeout(written));
    EXPECT_LT(taken.bytes.size(), bytes.size());
    EXPECT_EQ(bytes.substr(0, taken.bytes.size()), taken.bytes);
    EXPECT_GE(taken.last - m_began, 2 * kLimit);
    EXPECT_GE(written.ended - taken.last, kLimit);
    EXPECT_LE(written.ended - taken.last, kLimit + kLimit / 4);
}

TEST_F(WriteToServer, ASilentServerIsCutALimitAfterTheWriteBegan) {
    auto [written, taken] = run(payload(), 0ms, false);
    EXPECT_TRUE(is_ping_timeout(written));
    EXPECT_EQ(taken.bytes, "");
    EXPECT_GE(written.ended - m_began, kLimit);
    EXPECT_LE(written.ended - m_began, kLimit + kLimit / 4);
}

TEST_F(WriteToServer, AWriteThatFitsEndsAtOnce) {
    auto [written, taken] = run("PING :x\r\n", 0ms, true);
    EXPECT_TRUE(written.result);
    EXPECT_EQ(taken.bytes, "PING :x\r\n");
    EXPECT_EQ(written.ended, m_began);
}

// The same over a real loopback TCP connection, where what the session's
// writes see is the kernel's send buffer rather than the server's reads.
//
// The server's receive buffer is small (the kernel doubles the 4 KiB asked
// for) and each read empties it, every 10 ms: its kernel holds no more than
// it will hand over at the next read, and since a read from a full buffer
// opens the window again, each read makes the session's socket send more,
// which the server's kernel acknowledges. The server takes some 400 KB/s,
// less on a loaded machine. The session's socket lets a write complete
// whenever its unsent bytes fall below half their bound, every few hundredths
// of a second here, and the acknowledged bytes grow at every read, so the
// limit of a second is far from reached while the server reads: that would
// take the one test thread, which also runs the watch, standing still for a
// second. Without either the kernel's send buffer grows to megabytes and turns
// writable again only after a third of it has drained, seconds at this pace,
// and the write was cut. The payload is twice the largest send buffer the
// kernel grows by default, so it is never all queued at once. That a read is
// always followed by acknowledged bytes is also what lets the cut of a server
// that stops be timed from its last read.
constexpr auto kTcpLimit = 1000ms;
constexpr int kServerReceiveBuffer = 4 * 1024;
constexpr Pace kSlowReader{64 * 1024, 10ms};
constexpr std::size_t kTcpPayload = 8 * 1024 * 1024;

using Now = Clock::time_point;

asio::awaitable<Written<Now>> connect_and_write(asio::ip::port_type port, std::string bytes) {
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    auto connected = co_await connect_tcp(socket, "127.0.0.1", port, Clock::now() + 10s);
    if (!connected) {
        co_return Written<Now>{
            fail(SessionError(OtherSessionError{tcp_connect_error_text(connected.error())})),
            Clock::now()};
    }
    ByteStreamPtr session = make_byte_stream(std::move(socket));
    co_return co_await timed_write<asio::steady_timer>(*session, std::move(bytes), kTcpLimit);
}

// Accepts the session into `server`, which outlives the reading, so that a
// server that stops reading still holds the connection open.
asio::awaitable<Taken<Now>> accept_and_take(asio::ip::tcp::acceptor& acceptor,
                                            ByteStreamPtr& server, std::size_t total,
                                            Now slow_until, bool rest) {
    server = make_byte_stream(co_await acceptor.async_accept(asio::use_awaitable));
    co_return co_await take<asio::steady_timer>(*server, total, kSlowReader, slow_until, rest);
}

class WriteToServerOverTcp : public ::testing::Test {
protected:
    std::pair<Written<Now>, Taken<Now>> run_over_tcp(const std::string& bytes,
                                                     Clock::duration slow_for, bool rest) {
        asio::io_context io;
        // Set before listening, so the accepted socket starts with it and
        // the window it announces is scaled to it.
        asio::ip::tcp::acceptor acceptor(io);
        const asio::ip::tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
        acceptor.open(local.protocol());
        acceptor.set_option(asio::socket_base::receive_buffer_size(kServerReceiveBuffer));
        acceptor.bind(local);
        acceptor.listen();
        ByteStreamPtr server;
        m_began = Clock::now();
        auto taken = asio::co_spawn(
            io, accept_and_take(acceptor, server, bytes.size(), m_began + slow_for, rest),
            asio::use_future);
        auto written = asio::co_spawn(
            io, connect_and_write(acceptor.local_endpoint().port(), bytes), asio::use_future);
        io.run();
        return {written.get(), taken.get()};
    }

    Now m_began{};
};

TEST_F(WriteToServerOverTcp, AServerThatReadsSlowlyIsKeptWhileMoreThanTheBuffersIsQueued) {
    const std::string bytes = payload(kTcpPayload);
    auto [written, taken] = run_over_tcp(bytes, 3 * kTcpLimit, true);
    EXPECT_TRUE(written.result) << session_error_text(written.result.error());
    EXPECT_EQ(taken.bytes.size(), bytes.size());
    EXPECT_TRUE(taken.bytes == bytes);
    EXPECT_GE(written.ended - m_began, 3 * kTcpLimit);
}

// The cut is due within a quarter limit of a limit after the bytes of the
// last read were acknowledged, which comes at once on loopback. This runs on
// the real clock, the kernel's acknowledgements being what it is about, so
// the bound above that is two limits: the three quarters of a limit beyond
// the due time are the one thread, which runs both the watch and the server,
// standing still for that long, which the slow reader's case above already
// takes never to happen for a whole limit. A watch that slept through a
// wake or timed the limit from the wrong moment misses it by a limit.
TEST_F(WriteToServerOverTcp, AServerThatStopsReadingIsCutALimitAfterItsLastRead) {
    const std::string bytes = payload(kTcpPayload);
    auto [written, taken] = run_over_tcp(bytes, 2 * kTcpLimit, false);
    EXPECT_TRUE(is_ping_timeout(written));
    EXPECT_LT(taken.bytes.size(), bytes.size());
    EXPECT_TRUE(bytes.compare(0, taken.bytes.size(), taken.bytes) == 0);
    EXPECT_GE(taken.last - m_began, 2 * kTcpLimit);
    EXPECT_GE(written.ended - taken.last, kTcpLimit);
    EXPECT_LT(written.ended - taken.last, 2 * kTcpLimit);
}

}  // namespace
}  // namespace vorn
