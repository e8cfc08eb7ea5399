// AsioByteStream: a ByteStream over any Asio stream (a tcp::socket, or an
// ssl::stream over one). The stream is owned; closing the lowest layer
// makes a pending read or write on another coroutine end at once.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <utility>

#include "core/net/byte_stream.hpp"
#include "core/net/tcp_sending.hpp"

namespace vorn {

template <class Stream>
class AsioByteStream final : public ByteStream {
public:
    explicit AsioByteStream(Stream stream) : m_stream(std::move(stream)) {}

    boost::asio::any_io_executor get_executor() override { return m_stream.get_executor(); }

    boost::asio::awaitable<ReadOutcome> read_some(boost::asio::mutable_buffer buffer) override {
        auto [error, size] = co_await m_stream.async_read_some(
            buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return ReadOutcome{error, size};
    }

    boost::asio::awaitable<boost::system::error_code> write_all(
        boost::asio::const_buffer buffer) override {
        auto [error, size] = co_await boost::asio::async_write(
            m_stream, buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
        (void)size;
        co_return error;
    }

    boost::asio::awaitable<WriteOutcome> write_some(boost::asio::const_buffer buffer) override {
        auto [error, size] = co_await m_stream.async_write_some(
            buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return WriteOutcome{error, size};
    }

    // Only close, no shutdown first: a shutdown lets a pending read finish
    // with end-of-stream, which would make our own close look like the
    // server's; close cancels it as an aborted operation every time.
    void close() override {
        boost::system::error_code ignored;
        lowest_layer().close(ignored);
    }

    std::optional<std::uint64_t> acknowledged_bytes() override {
        return tcp_bytes_acknowledged(lowest_layer().native_handle());
    }

    Stream& stream() { return m_stream; }

private:
    auto& lowest_layer() {
        if constexpr (requires { m_stream.lowest_layer(); }) {
            return m_stream.lowest_layer();
        } else {
            return m_stream;
        }
    }

    Stream m_stream;
};

template <class Stream>
ByteStreamPtr make_byte_stream(Stream stream) {
    return std::make_unique<AsioByteStream<Stream>>(std::move(stream));
}

}  // namespace vorn
