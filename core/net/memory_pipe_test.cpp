#include "core/net/memory_pipe.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <string>
#include <utility>

#include "core/runtime/timeout.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;

template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
    auto result = asio::co_spawn(io, std::move(task), asio::use_future);
    io.restart();
    io.run();
    return result.get();
}

// Reads until the end of the stream or an error; the error is appended as
// "<message>" so one comparison checks bytes and ending.
template <class Reader>
asio::awaitable<std::string> drain(Reader& reader, std::size_t chunk = 3) {
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        const auto outcome = co_await reader.read_some(asio::buffer(buffer));
        if (outcome.error) {
            out +=
                outcome.error == asio::error::eof ? "<eof>" : "<" + outcome.error.message() + ">";
            co_return out;
        }
        out.append(buffer.data(), outcome.size);
    }
}

asio::awaitable<void> write_then_shut(PipeWriteSide& side, std::string bytes) {
    EXPECT_FALSE(co_await side.write_all(asio::buffer(bytes)));
    side.shutdown();
}

TEST(MemoryPipe, CarriesBytesBothWaysWithBackPressure) {
    asio::io_context io;
    auto pipe = make_memory_pipe(io.get_executor(), 4);
    auto [near_in, near_out] = std::move(*pipe.near_end).split();
    auto [far_in, far_out] = std::move(*pipe.far_end).split();
    const std::string toward_far = "NICK vorn\r\nUSER vorn 0 * :vorn\r\n";
    const std::string toward_near = ":irc 001 vorn :hi\r\n";
    // Each write is far larger than the capacity, so both writers wait for
    // their readers many times.
    asio::co_spawn(io, write_then_shut(near_out, toward_far), asio::detached);
    asio::co_spawn(io, write_then_shut(far_out, toward_near), asio::detached);
    auto at_far = asio::co_spawn(io, drain(far_in), asio::use_future);
    auto at_near = asio::co_spawn(io, drain(near_in, 5), asio::use_future);
    io.run();
    EXPECT_EQ(at_far.get(), toward_far + "<eof>");
    EXPECT_EQ(at_near.get(), toward_near + "<eof>");
}

// A partial write takes what fits and waits only while nothing does, so
// its caller sees each byte the reader makes room for.
TEST(MemoryPipe, WriteSomeTakesWhatFits) {
    asio::io_context io;
    auto pipe = make_memory_pipe(io.get_executor(), 4);
    auto [from_near, to_near] = std::move(*pipe.far_end).split();
    const std::string bytes = "abcdefgh";
    const auto first = run(io, pipe.near_end->write_some(asio::buffer(bytes)));
    EXPECT_EQ(std::pair(first.error, first.size), std::pair(error_code{}, std::size_t{4}));
    auto second =
        asio::co_spawn(io, pipe.near_end->write_some(asio::buffer(bytes) + 4), asio::use_future);
    io.restart();
    io.poll();
    EXPECT_NE(second.wait_for(0s), std::future_status::ready) << "the pipe is full";
    std::string piece(3, '\0');
    EXPECT_EQ(run(io, from_near.read_some(asio::buffer(piece))).size, 3u);
    io.restart();
    io.run();
    EXPECT_EQ(second.get().size, 3u);
    from_near.close();
    const auto after_close = run(io, pipe.near_end->write_some(asio::buffer(bytes)));
    EXPECT_EQ(std::pair(after_close.error, after_close.size),
              std::pair(error_code(asio::error::broken_pipe), std::size_t{0}));
}

TEST(MemoryPipe, EndingsPerDirection) {
    asio::io_context io;
    {
        // Releasing the near end: the far reader gets what was written, then
        // the end; the far writer fails.
        auto pipe = make_memory_pipe(io.get_executor(), 16);
        EXPECT_FALSE(run(io, pipe.near_end->write_all(asio::buffer(std::string("last")))));
        pipe.near_end.reset();
        auto [from_near, to_near] = std::move(*pipe.far_end).split();
        EXPECT_EQ(run(io, drain(from_near)), "last<eof>");
        EXPECT_EQ(run(io, to_near.write_all(asio::buffer(std::string("x")))),
                  asio::error::broken_pipe);
    }
    {
        // Shutting the far writing side down: the session reads the rest,
        // then the end, and can still write.
        auto pipe = make_memory_pipe(io.get_executor(), 16);
        auto [from_near, to_near] = std::move(*pipe.far_end).split();
        EXPECT_FALSE(run(io, to_near.write_all(asio::buffer(std::string("bye\r\n")))));
        to_near.shutdown();
        EXPECT_EQ(run(io, drain(*pipe.near_end)), "bye\r\n<eof>");
        EXPECT_FALSE(run(io, pipe.near_end->write_all(asio::buffer(std::string("QUIT\r\n")))));
        EXPECT_EQ(run(io, to_near.write_all(asio::buffer(std::string("x")))),
                  asio::error::operation_aborted);
        // Closing its own end fails the session's next read.
        pipe.near_end->close();
        EXPECT_EQ(run(io, drain(*pipe.near_end)), "<Operation canceled>");
    }
    {
        // A side that stops for a reason hands it on: the session reads the
        // rest, then the cause instead of the end, and its writes fail with
        // the cause the other side gave. The first cause given counts.
        auto pipe = make_memory_pipe(io.get_executor(), 16);
        auto [from_near, to_near] = std::move(*pipe.far_end).split();
        EXPECT_FALSE(run(io, to_near.write_all(asio::buffer(std::string("x")))));
        to_near.shutdown(asio::error::connection_reset);
        to_near.shutdown();
        from_near.close(asio::error::timed_out);
        from_near.close();
        EXPECT_EQ(run(io, drain(*pipe.near_end)),
                  "x<" + make_error_code(asio::error::connection_reset).message() + ">");
        EXPECT_EQ(run(io, pipe.near_end->write_all(asio::buffer(std::string("QUIT\r\n")))),
                  asio::error::timed_out);
    }
}

asio::awaitable<void> close_both(MemoryPipeEnd& near_end, PipeReadSide& far_reader) {
    near_end.close();
    far_reader.close();
    co_return;
}

TEST(MemoryPipe, ClosingWakesPendingOperations) {
    asio::io_context io;
    auto pipe = make_memory_pipe(io.get_executor(), 2);
    auto [from_near, to_near] = std::move(*pipe.far_end).split();
    // A write waiting for room fails once the reader is gone; a read waiting
    // for bytes on a side that closes itself is aborted. Tasks start in the
    // order they are spawned, so both wait before the closing one runs.
    const std::string long_line = "more than two";
    std::string buffer(4, ' ');
    auto blocked_write =
        asio::co_spawn(io, to_near.write_all(asio::buffer(long_line)), asio::use_future);
    auto blocked_read =
        asio::co_spawn(io, from_near.read_some(asio::buffer(buffer)), asio::use_future);
    asio::co_spawn(io, close_both(*pipe.near_end, from_near), asio::detached);
    io.run();
    EXPECT_EQ(blocked_write.get(), asio::error::broken_pipe);
    EXPECT_EQ(blocked_read.get().error, asio::error::operation_aborted);
}

TEST(MemoryPipe, CancelledReadTakesNothing) {
    asio::io_context io;
    auto pipe = make_memory_pipe(io.get_executor(), 8);
    std::string buffer(8, '\0');
    // Either the limit wins or the read answers aborted: nothing is taken.
    auto timed_read = [](ByteStream& stream, std::string& into) -> asio::awaitable<bool> {
        auto timed = co_await timeout(1ms, stream.read_some(asio::buffer(into)));
        co_return !timed || timed->error == asio::error::operation_aborted;
    };
    EXPECT_TRUE(run(io, timed_read(*pipe.near_end, buffer)));
    auto [from_near, to_near] = std::move(*pipe.far_end).split();
    EXPECT_FALSE(run(io, to_near.write_all(asio::buffer(std::string("ok")))));
    const auto outcome = run(io, pipe.near_end->read_some(asio::buffer(buffer)));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(buffer.substr(0, outcome.size), "ok");
}

}  // namespace
}  // namespace vorn
