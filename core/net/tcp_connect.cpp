// Name resolution and connect attempts under one deadline.
#include "core/net/tcp_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/net/tcp_sending.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/select.hpp"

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
    // Every transport (TLS, WebSocket, a proxy's tunnel) runs over this one
    // socket, so what the session's write limit sees is decided here.
    bound_unsent_bytes(socket.native_handle());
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

// Runs the lookup until `deadline` at most. getaddrinfo cannot be abandoned
// once it runs (it ends at the resolver's own time-outs, ten seconds and
// more against a silent DNS server), and Asio's resolver joins the thread
// it runs on when the runtime shuts down. So the lookup gets a thread of its
// own that nobody joins and that shares nothing with the attempt but a
// one-shot: the attempt stops waiting at its deadline or when it is
// cancelled, and an answer that comes later is dropped.
asio::awaitable<Result<std::vector<tcp::endpoint>, TcpConnectError>> look_up_before(
    std::string host, std::uint16_t port, SteadyClock::time_point deadline, NameLookup lookup) {
    auto [answer, answered] = make_oneshot<NameLookupResult>();
    error_code started;
    try {
        std::thread([answer = std::move(answer), host = std::move(host), port,
                     lookup = std::move(lookup)]() mutable {
            (void)answer.send(lookup(host, port));  // nobody may wait any more
        }).detach();
    } catch (const std::system_error& failure) {
        started = error_code(failure.code().value(), boost::system::system_category());
    }
    if (started) {
        co_return fail(TcpConnectError(started));
    }
    auto outcome = co_await select(received(answered), reached(deadline));
    if (outcome.index() == 1) {
        co_return fail(TcpConnectError(Elapsed{}));
    }
    auto& found = std::get<0>(outcome);
    if (!found) {
        co_return fail(TcpConnectError(error_code(asio::error::host_not_found)));
    }
    if (!*found) {
        co_return fail(TcpConnectError(found->error()));
    }
    co_return std::move(*found).value();
}

}  // namespace

NameLookupResult system_name_lookup(const std::string& host, std::uint16_t port) {
    // A resolver used only synchronously needs no running context.
    asio::io_context context;
    tcp::resolver resolver(context);
    error_code error;
    const auto results =
        resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    if (error) {
        return fail(error);
    }
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : results) {
        endpoints.push_back(entry.endpoint());
    }
    return endpoints;
}

std::string tcp_connect_error_text(const TcpConnectError& error) {
    if (const auto* code = std::get_if<error_code>(&error)) {
        return code->message();
    }
    return std::string(Elapsed::kText);
}

asio::awaitable<Result<void, TcpConnectError>> connect_tcp(tcp::socket& socket, std::string host,
                                                           std::uint16_t port,
                                                           SteadyClock::time_point deadline,
                                                           NameLookup lookup) {
    auto endpoints = co_await look_up_before(std::move(host), port, deadline, std::move(lookup));
    if (!endpoints) {
        co_return fail(std::move(endpoints).error());
    }
    error_code last = asio::error::host_not_found;
    for (const auto& endpoint : *endpoints) {
        if (SteadyClock::now() >= deadline) {
            break;
        }
        last = co_await connect_before(socket, endpoint, deadline);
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
