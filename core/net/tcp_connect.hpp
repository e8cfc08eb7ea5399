// Opening a TCP connection to a host by name within a time limit: the name is
// resolved and each address is tried in turn until one answers or the time
// is up. Used for the proxy itself and for servers reached directly.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/runtime/timeout.hpp"

namespace vorn {

// The last address's refusal (or the resolver's error), or the time limit.
using TcpConnectError = std::variant<boost::system::error_code, Elapsed>;

std::string tcp_connect_error_text(const TcpConnectError& error);

// The addresses of a host name, or the resolver's error.
using NameLookupResult =
    Result<std::vector<boost::asio::ip::tcp::endpoint>, boost::system::error_code>;

// Resolves host:port, blocking the calling thread until the answer comes.
using NameLookup = std::function<NameLookupResult(const std::string& host, std::uint16_t port)>;

// The system's resolver (getaddrinfo): the hosts file, DNS and the rest of
// the name service configuration.
NameLookupResult system_name_lookup(const std::string& host, std::uint16_t port);

// Connects `socket` to host:port before `deadline`. The name lookup counts
// against the deadline too, and a cancelled attempt ends at once, even while
// the lookup still runs.
boost::asio::awaitable<Result<void, TcpConnectError>> connect_tcp(
    boost::asio::ip::tcp::socket& socket, std::string host, std::uint16_t port,
    SteadyClock::time_point deadline, NameLookup lookup = system_name_lookup);

}  // namespace vorn
