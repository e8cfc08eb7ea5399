// Reaching the proxy and running the handshake under their time limits (see
// proxy_handshake.hpp). Kept apart from the exchanges themselves, which know
// nothing of time.
#include <boost/asio/error.hpp>
#include <variant>

#include "core/net/proxy_handshake.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/runtime/timeout.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The handshake's own result, unless the time limit cut it short: an
// exchange that was cancelled mid-way answers InvalidReply, which must not
// pass for the proxy's answer.
asio::awaitable<Result<void, ProxyError>> handshake_in_time(tcp::socket& socket, std::string host,
                                                            std::uint16_t port,
                                                            const ProxyTarget& target) {
    auto result = co_await proxy_handshake(socket, std::move(host), port, target);
    co_await throw_if_cancelled();
    co_return result;
}

}  // namespace

asio::awaitable<Result<tcp::socket, ProxyError>> connect_through_proxy(
    asio::any_io_executor executor, ProxyTarget target, std::string host, std::uint16_t port,
    ProxyLimits limits) {
    tcp::socket socket(executor);
    const auto deadline = SteadyClock::now() + limits.connect;
    if (auto connected = co_await connect_tcp(socket, target.host, target.port, deadline);
        !connected) {
        // A time limit reached before any address answered reads as timed out.
        const auto* code = std::get_if<boost::system::error_code>(&connected.error());
        const boost::system::error_code cause =
            code != nullptr ? *code : boost::system::error_code(boost::asio::error::timed_out);
        co_return fail(ProxyError::unreachable(proxy_address_text(target), target.tor, cause));
    }
    auto tunnel = co_await timeout(limits.handshake,
                                   handshake_in_time(socket, std::move(host), port, target));
    if (!tunnel) {
        co_return fail(ProxyError::of(ProxyError::Kind::TimedOut));
    }
    if (!*tunnel) {
        co_return fail(std::move(*tunnel).error());
    }
    co_return std::move(socket);
}

}  // namespace vorn
