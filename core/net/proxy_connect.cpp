// Reaching the proxy and running the handshake under their time limits (see
// proxy_handshake.hpp). Kept apart from the exchanges themselves, which know
// nothing of time.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "core/net/proxy_handshake.hpp"
#include "core/runtime/timeout.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// One connect attempt that gives up at `deadline`. A pending connect does not
// answer to per-operation cancellation, so a timer cancels the socket's
// operations instead; the flag keeps a timer that fired too late off a socket
// that has moved on.
asio::awaitable<error_code> connect_before(tcp::socket& socket, const tcp::endpoint& endpoint,
                                           SteadyClock::time_point deadline) {
    error_code error;
    socket.close(error);
    socket.open(endpoint.protocol(), error);
    if (error) {
        co_return error;
    }
    auto finished = std::make_shared<bool>(false);
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    timer.async_wait([&socket, finished](const error_code& expired) {
        if (!expired && !*finished) {
            error_code ignored;
            socket.cancel(ignored);
        }
    });
    auto [connect_error] =
        co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    *finished = true;
    co_return connect_error;
}

// The proxy's host is ours to resolve (unlike the server's). Each address is
// tried in turn until one answers or the time is up; the error is the last
// failure's (timed_out when the time ran out before any attempt).
asio::awaitable<error_code> open_tcp(tcp::socket& socket, std::string host, std::uint16_t port,
                                     SteadyClock::time_point deadline) {
    tcp::resolver resolver(socket.get_executor());
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                        asio::as_tuple(asio::use_awaitable));
    if (resolve_error) {
        co_return resolve_error;
    }
    error_code last = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
        if (SteadyClock::now() >= deadline) {
            last = asio::error::timed_out;
            break;
        }
        last = co_await connect_before(socket, entry.endpoint(), deadline);
        if (!last) {
            co_return last;
        }
        if (last == asio::error::operation_aborted) {
            // The timer cancelled the attempt.
            last = asio::error::timed_out;
        }
    }
    co_return last;
}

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
    if (const error_code error = co_await open_tcp(socket, target.host, target.port, deadline)) {
        co_return fail(ProxyError::unreachable(proxy_address_text(target), target.tor, error));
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
