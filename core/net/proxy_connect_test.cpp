// Reaching a proxy and the two time limits, with the limits set to
// milliseconds: a proxy that cannot be reached, one whose accept queue is full
// (so the TCP connection never completes), and one that accepts and never
// answers.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <vector>

#include "core/net/proxy_handshake.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

ProxyTarget target_at(std::string host, std::uint16_t port, bool tor = false) {
    ProxyTarget target;
    target.host = std::move(host);
    target.port = port;
    target.tor = tor;
    return target;
}

using Attempt = Result<tcp::socket, ProxyError>;

// co_spawn hands back default-constructible results only.
asio::awaitable<std::optional<Attempt>> attempt(asio::any_io_executor executor, ProxyTarget target,
                                                ProxyLimits limits) {
    co_return co_await connect_through_proxy(executor, std::move(target), "irc.example", 6667,
                                             limits);
}

Attempt connect(asio::io_context& io, ProxyTarget target, ProxyLimits limits) {
    auto result =
        asio::co_spawn(io, attempt(io.get_executor(), std::move(target), limits), asio::use_future);
    io.restart();
    io.run();
    return *result.get();
}

// A port on 127.0.0.1 that nobody listens on.
std::uint16_t closed_port(asio::io_context& io) {
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

TEST(ConnectThroughProxy, UnreachableProxyNamesItsAddress) {
    asio::io_context io;
    const std::uint16_t port = closed_port(io);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    auto plain = connect(io, target_at("127.0.0.1", port), {});
    ASSERT_FALSE(plain);
    // The refusal behind the sentence is kept for the session to report.
    EXPECT_EQ(plain.error(),
              ProxyError::unreachable(where, false, asio::error::connection_refused));
    auto tor = connect(io, target_at("127.0.0.1", port, true), {});
    ASSERT_FALSE(tor);
    EXPECT_EQ(tor.error().text(), "Could not reach Tor at " + where + ". Start Tor and try again.");
    EXPECT_EQ(proxy_address_text(target_at("::1", 9050)), "[::1]:9050");
    EXPECT_EQ(proxy_address_text(target_at("proxy.example", 3128)), "proxy.example:3128");
}

TEST(ConnectThroughProxy, ConnectLimitGivesUnreachable) {
    asio::io_context io;
    // Backlog 0 leaves room for one waiting connection; with it taken, the
    // kernel drops further SYNs and a connect waits.
    tcp::acceptor full(io);
    full.open(tcp::v4());
    full.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    full.listen(0);
    // Plain non-blocking connects: no filler waits, and none leaves work
    // pending in the context (Asio's own connect would wait on such a socket).
    std::vector<tcp::socket> fillers;
    const tcp::endpoint listening = full.local_endpoint();
    for (int i = 0; i < 3; ++i) {
        auto& filler = fillers.emplace_back(io);
        filler.open(tcp::v4());
        filler.native_non_blocking(true);
        (void)::connect(filler.native_handle(), listening.data(), listening.size());
    }
    const std::uint16_t port = full.local_endpoint().port();
    auto late = connect(io, target_at("127.0.0.1", port), {.connect = 50ms});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, ProxyError::Kind::Unreachable);
    EXPECT_EQ(late.error().cause, asio::error::timed_out);
}

TEST(ConnectThroughProxy, HandshakeLimitGivesTimedOutAndSuccessGivesTheTunnel) {
    asio::io_context io;
    tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::optional<tcp::socket> accepted;
    silent.async_accept(
        [&](boost::system::error_code, tcp::socket s) { accepted.emplace(std::move(s)); });
    auto slow =
        connect(io, target_at("127.0.0.1", silent.local_endpoint().port()), {.handshake = 50ms});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), ProxyError::of(ProxyError::Kind::TimedOut));

    // A proxy that grants at once: the greeting and request are answered
    // together before they arrive, which the exchange allows.
    tcp::acceptor granting(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::string answers{"\x05\x00\x05\x00\x00\x01\x7f\x00\x00\x01\x1a\x0b", 12};
    granting.async_accept([&](boost::system::error_code, tcp::socket s) {
        accepted.emplace(std::move(s));
        asio::write(*accepted, asio::buffer(answers));
    });
    auto tunnel = connect(io, target_at("127.0.0.1", granting.local_endpoint().port()), {});
    ASSERT_TRUE(tunnel) << tunnel.error().debug();
    EXPECT_TRUE(tunnel->is_open());
}

}  // namespace
}  // namespace vorn
