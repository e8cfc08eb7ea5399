#include "core/net/asio_byte_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <string>

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Both ends of a loopback connection, each as a stream.
class AsioByteStreamTest : public ::testing::Test {
protected:
    AsioByteStreamTest() {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        tcp::socket client_socket(io);
        client_socket.connect(acceptor.local_endpoint());
        server = make_byte_stream(acceptor.accept());
        client = make_byte_stream(std::move(client_socket));
    }

    asio::io_context io;
    ByteStreamPtr server;
    ByteStreamPtr client;
};

TEST_F(AsioByteStreamTest, CarriesBytesBothWaysAndReportsTheEnd) {
    auto exchange = [&]() -> asio::awaitable<std::string> {
        const std::string hello = "NICK vorn\r\n";
        EXPECT_FALSE(co_await client->write_all(asio::buffer(hello)));
        std::string received(64, '\0');
        std::size_t total = 0;
        while (total < hello.size()) {
            const auto outcome =
                co_await server->read_some(asio::buffer(received.data() + total, 64 - total));
            EXPECT_FALSE(outcome.error);
            total += outcome.size;
        }
        received.resize(total);
        client->close();
        const auto end = co_await server->read_some(asio::buffer(received.data(), 1));
        EXPECT_EQ(end.error, asio::error::eof);
        co_return received;
    };
    auto result = asio::co_spawn(io, exchange(), asio::use_future);
    io.run();
    EXPECT_EQ(result.get(), "NICK vorn\r\n");
}

// The count a write limit watches: it grows by what the peer's kernel took,
// whether or not the peer has read it yet, and a closed stream tells nothing.
TEST_F(AsioByteStreamTest, CountsTheBytesThePeerAcknowledged) {
    const auto before = client->acknowledged_bytes();
    ASSERT_TRUE(before);

    const std::string line = "PRIVMSG #c :" + std::string(400, 'x') + "\r\n";
    auto exchange = [&]() -> asio::awaitable<std::uint64_t> {
        EXPECT_FALSE(co_await client->write_all(asio::buffer(line)));
        // The acknowledgement travels back on its own; wait for it to land.
        asio::steady_timer pause(io);
        while (client->acknowledged_bytes().value_or(0) < *before + line.size()) {
            pause.expires_after(std::chrono::milliseconds(1));
            co_await pause.async_wait(asio::use_awaitable);
        }
        co_return *client->acknowledged_bytes();
    };
    auto acknowledged = asio::co_spawn(io, exchange(), asio::use_future);
    io.run();
    EXPECT_EQ(acknowledged.get(), *before + line.size());
    client->close();
    EXPECT_FALSE(client->acknowledged_bytes());
}

}  // namespace
}  // namespace vorn
