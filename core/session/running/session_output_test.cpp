#include "core/session/running/session_output.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <string>
#include <utility>

#include "core/net/memory_pipe.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server's side of the pipe holds this much, so the session's write
// goes on only as fast as the server takes bytes.
constexpr std::size_t kRoom = 16;
// Far above the few milliseconds between two takes of the slow server, so
// that only a server that stops taking runs into it, however loaded the
// machine.
constexpr auto kLimit = 500ms;

// What a server took and when it took its last byte.
struct Taken {
    std::string bytes;
    Clock::time_point last{};
};

// A server that takes one pipe's worth every few milliseconds until
// `slow_until`, then everything up to `total` bytes when `rest` is set, or
// nothing more.
asio::awaitable<Taken> take(ByteStream& server, std::size_t total, Clock::time_point slow_until,
                            bool rest) {
    Taken taken;
    std::string piece(kRoom, '\0');
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (taken.bytes.size() < total) {
        if (Clock::now() < slow_until) {
            pause.expires_after(5ms);
            co_await pause.async_wait(asio::use_awaitable);
        } else if (!rest) {
            break;
        }
        const ReadOutcome outcome = co_await server.read_some(asio::buffer(piece));
        if (outcome.error) {
            break;
        }
        taken.bytes.append(piece.data(), outcome.size);
        taken.last = Clock::now();
    }
    co_return taken;
}

struct Written {
    Result<void, SessionError> result;
    Clock::time_point ended;
};

asio::awaitable<Written> timed_write(ByteStream& session, std::string bytes) {
    auto result = co_await write_to_server(session, bytes, kLimit);
    co_return Written{std::move(result), Clock::now()};
}

bool is_ping_timeout(const Written& written) {
    return !written.result && std::holds_alternative<PingTimeout>(written.result.error());
}

class WriteToServer : public ::testing::Test {
protected:
    // Writes `bytes` to a server that takes them as `take` says, both on one
    // thread, and gives the outcome of both.
    std::pair<Written, Taken> run(const std::string& bytes, Clock::duration slow_for, bool rest) {
        asio::io_context io;
        auto pipe = make_memory_pipe(io.get_executor(), kRoom);
        m_began = Clock::now();
        auto taken = asio::co_spawn(io, take(*pipe.far_end, bytes.size(), m_began + slow_for, rest),
                                    asio::use_future);
        auto written = asio::co_spawn(io, timed_write(*pipe.near_end, bytes), asio::use_future);
        io.run();
        return {written.get(), taken.get()};
    }

    Clock::time_point m_began{};
};

std::string payload() {
    std::string bytes;
    for (int i = 0; bytes.size() < 64 * 1024; ++i) {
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
// after its last byte, not one limit after the write began.
TEST_F(WriteToServer, AServerThatStopsTakingIsCutALimitAfterItsLastByte) {
    const std::string bytes = payload();
    auto [written, taken] = run(bytes, 2 * kLimit, false);
    EXPECT_TRUE(is_ping_timeout(written));
    EXPECT_LT(taken.bytes.size(), bytes.size());
    EXPECT_EQ(bytes.substr(0, taken.bytes.size()), taken.bytes);
    EXPECT_GE(taken.last - m_began, 2 * kLimit);
    EXPECT_GE(written.ended - taken.last, kLimit);
}

TEST_F(WriteToServer, ASilentServerIsCutALimitAfterTheWriteBegan) {
    auto [written, taken] = run(payload(), 0ms, false);
    EXPECT_TRUE(is_ping_timeout(written));
    EXPECT_EQ(taken.bytes, "");
    EXPECT_GE(written.ended - m_began, kLimit);
}

TEST_F(WriteToServer, AWriteThatFitsEndsAtOnce) {
    auto [written, taken] = run("PING :x\r\n", 0ms, true);
    EXPECT_TRUE(written.result);
    EXPECT_EQ(taken.bytes, "PING :x\r\n");
}

}  // namespace
}  // namespace vorn
