#include "core/net/asio_byte_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(AsioByteStream, CarriesBytesBothWaysAndReportsTheEnd) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client_socket(io);
    client_socket.connect(acceptor.local_endpoint());
    ByteStreamPtr server = make_byte_stream(acceptor.accept());
    ByteStreamPtr client = make_byte_stream(std::move(client_socket));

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

}  // namespace
}  // namespace vorn
