// Name resolution and connect attempts under one deadline.
#include "core/net/tcp_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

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

}  // namespace

std::string tcp_connect_error_text(const TcpConnectError& error) {
    if (const auto* code = std::get_if<error_code>(&error)) {
        return code->message();
    }
    return std::string(Elapsed::kText);
}

asio::awaitable<Result<void, TcpConnectError>> connect_tcp(tcp::socket& socket, std::string host,
                                                           std::uint16_t port,
                                                           SteadyClock::time_point deadline) {
    tcp::resolver resolver(socket.get_executor());
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                        asio::as_tuple(asio::use_awaitable));
    if (resolve_error) {
        co_return fail(TcpConnectError(resolve_error));
    }
    error_code last = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
        if (SteadyClock::now() >= deadline) {
            break;
        }
        last = co_await connect_before(socket, entry.endpoint(), deadline);
        if (!last) {
            co_return ok<TcpConnectError>();
        }
    }
    if (SteadyClock::now() >= deadline) {
        co_return fail(TcpConnectError(Elapsed{}));
    }
    co_return fail(TcpConnectError(last));
}

}  // namespace vorn
