// Opening a TCP connection to a host by name within a time limit: the name is
// resolved and each address is tried in turn until one answers or the time
// is up. Used for the proxy itself and for servers reached directly.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>
#include <variant>

#include "core/base/result.hpp"
#include "core/runtime/timeout.hpp"

namespace vorn {

// The last address's refusal (or the resolver's error), or the time limit.
using TcpConnectError = std::variant<boost::system::error_code, Elapsed>;

std::string tcp_connect_error_text(const TcpConnectError& error);

// Connects `socket` to host:port before `deadline`.
boost::asio::awaitable<Result<void, TcpConnectError>> connect_tcp(
    boost::asio::ip::tcp::socket& socket, std::string host, std::uint16_t port,
    SteadyClock::time_point deadline);

}  // namespace vorn
