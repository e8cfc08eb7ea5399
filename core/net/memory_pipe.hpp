// MemoryPipe: an in-memory duplex byte pipe with a bounded buffer in each
// direction, whose two ends are ByteStreams.
//
// It joins a session to the tasks behind a WebSocket connection: the session
// reads and writes its end exactly as it would a TCP stream, and the tasks on
// the far end turn lines into messages and back. The bound gives both sides
// back-pressure: a write waits while the direction's buffer is full. Either
// end may live on another thread or strand than the other; waiting parks the
// coroutine on its own executor.
//
// Endings, per direction: when the writing side shuts down (or is released),
// the reading side gets what is buffered and then the end of the stream, or
// the cause the writing side gave for stopping; when the reading side closes
// (or is released), every pending and later write fails with broken_pipe, or
// the cause the reading side gave. An end that closes itself also fails its own
// pending operations with operation_aborted, as a socket does.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/error.hpp>
#include <cstddef>
#include <memory>
#include <utility>

#include "core/net/byte_stream.hpp"

namespace vorn {

namespace detail {
class PipeBuffer;
}

// The receiving side of one direction.
class PipeReadSide {
public:
    explicit PipeReadSide(std::shared_ptr<detail::PipeBuffer> buffer);
    PipeReadSide(PipeReadSide&&) noexcept;
    PipeReadSide& operator=(PipeReadSide&&) noexcept;
    ~PipeReadSide();

    // What is buffered (up to the buffer's size), waiting while nothing is;
    // eof once the writer has shut down and everything was read.
    boost::asio::awaitable<ReadOutcome> read_some(boost::asio::mutable_buffer buffer);
    // Stops reading for good: buffered bytes are dropped, writers fail with
    // `cause` (the first cause given counts).
    void close(const boost::system::error_code& cause = boost::asio::error::broken_pipe);

private:
    std::shared_ptr<detail::PipeBuffer> m_buffer;
};

// The sending side of one direction.
class PipeWriteSide {
public:
    explicit PipeWriteSide(std::shared_ptr<detail::PipeBuffer> buffer);
    PipeWriteSide(PipeWriteSide&&) noexcept;
    PipeWriteSide& operator=(PipeWriteSide&&) noexcept;
    ~PipeWriteSide();

    // Writes every byte, waiting for room as often as needed.
    boost::asio::awaitable<boost::system::error_code> write_all(boost::asio::const_buffer buffer);
    // Writes what fits, waiting while nothing does.
    boost::asio::awaitable<WriteOutcome> write_some(boost::asio::const_buffer buffer);
    // The reader sees `cause` after the bytes already written: the end of the
    // stream, or why the bytes stopped (the first cause given counts).
    void shutdown(const boost::system::error_code& cause = boost::asio::error::eof);

private:
    std::shared_ptr<detail::PipeBuffer> m_buffer;
};

// One end of the pipe: it reads one direction and writes the other.
class MemoryPipeEnd final : public ByteStream {
public:
    MemoryPipeEnd(boost::asio::any_io_executor executor, PipeReadSide in, PipeWriteSide out);

    boost::asio::any_io_executor get_executor() override { return m_executor; }
    boost::asio::awaitable<ReadOutcome> read_some(boost::asio::mutable_buffer buffer) override;
    boost::asio::awaitable<boost::system::error_code> write_all(
        boost::asio::const_buffer buffer) override;
    boost::asio::awaitable<WriteOutcome> write_some(boost::asio::const_buffer buffer) override;
    // Closes the reading side and shuts the writing side down.
    void close() override;

    // Hands out both sides, for two tasks that each use one.
    std::pair<PipeReadSide, PipeWriteSide> split() &&;

private:
    boost::asio::any_io_executor m_executor;
    PipeReadSide m_in;
    PipeWriteSide m_out;
};

struct MemoryPipe {
    std::unique_ptr<MemoryPipeEnd> near_end;
    std::unique_ptr<MemoryPipeEnd> far_end;
};

inline constexpr std::size_t kMemoryPipeCapacity = 65536;

// Both ends report `executor` as theirs. `capacity` bytes may wait in each
// direction (at least one).
MemoryPipe make_memory_pipe(boost::asio::any_io_executor executor,
                            std::size_t capacity = kMemoryPipeCapacity);

}  // namespace vorn
