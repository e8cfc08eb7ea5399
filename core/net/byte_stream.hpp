// ByteStream: the one duplex byte stream a session reads and writes, whatever
// carries it underneath (plain TCP, TLS over TCP, or the near end of the
// in-memory pipe behind a WebSocket connection, each possibly through a
// proxy's tunnel).
//
// The session, registration and the line reader only ever see this type, so
// the kind of transport is decided once, in the run-up, and never again.
// Reads and writes are coroutines on the connection's strand; one read and
// one write may be pending at the same time (an ssl::stream allows that when
// both run on one strand).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vorn {

struct ReadOutcome {
    boost::system::error_code error;  // asio::error::eof when the peer ended the stream
    std::size_t size = 0;
};

struct WriteOutcome {
    boost::system::error_code error;
    std::size_t size = 0;  // the bytes taken, also when an error stopped the rest
};

class ByteStream {
public:
    virtual ~ByteStream() = default;

    virtual boost::asio::any_io_executor get_executor() = 0;

    // Reads what is available (at least one byte unless an error is given).
    virtual boost::asio::awaitable<ReadOutcome> read_some(boost::asio::mutable_buffer buffer) = 0;

    // Writes the whole buffer, or gives the error that stopped it.
    virtual boost::asio::awaitable<boost::system::error_code> write_all(
        boost::asio::const_buffer buffer) = 0;

    // Writes the start of the buffer, as much as the stream takes at once (at
    // least one byte of a non-empty buffer unless an error is given), so the
    // caller sees a slow peer's progress.
    virtual boost::asio::awaitable<WriteOutcome> write_some(boost::asio::const_buffer buffer) = 0;

    // Ends the stream at once; pending operations complete with an error.
    virtual void close() = 0;

    // The bytes the peer has acknowledged so far on the TCP connection
    // underneath, or nothing for a stream that cannot tell (the in-memory
    // pipe). A write still pending while the count grows is not stuck: the
    // peer takes bytes, only more slowly than the send buffer would show.
    virtual std::optional<std::uint64_t> acknowledged_bytes() { return std::nullopt; }
};

using ByteStreamPtr = std::unique_ptr<ByteStream>;

}  // namespace vorn
