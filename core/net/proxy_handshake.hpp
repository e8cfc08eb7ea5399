// The proxy side of a connection: reaching the proxy, then asking it for a
// tunnel to the IRC server with SOCKS5 (RFC 1928, login by RFC 1929; also for
// Tor) or HTTP CONNECT (login by Basic authorization).
//
// The server's host name always goes to the proxy as text and is never
// resolved here: the proxy resolves it, which is the point of Tor and of
// proxies that reach names the local resolver does not know. On success the
// same TCP stream carries the server connection from its next byte on, so
// nothing after the proxy's answer may be read. Logins travel as the protocols
// demand (an HTTP proxy gets them in the clear); every buffer that held one is
// wiped.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/base/result.hpp"
#include "core/net/proxy_error.hpp"
#include "core/net/proxy_target.hpp"

namespace vorn {

// Asks the proxy at the other end of `stream` for a tunnel to host:port. Any
// read or write failure, the proxy closing the stream included, is
// InvalidReply with the I/O error as its cause. No time limit of its own: the caller bounds it.
boost::asio::awaitable<Result<void, ProxyError>> proxy_handshake(
    boost::asio::ip::tcp::socket& stream, std::string host, std::uint16_t port,
    const ProxyTarget& target);

struct ProxyLimits {
    std::chrono::milliseconds connect = std::chrono::seconds(15);
    std::chrono::milliseconds handshake = std::chrono::seconds(120);
};

// The proxy's address as the unreachable error shows it: "[host]:port" for
// an IPv6 address, "host:port" otherwise.
std::string proxy_address_text(const ProxyTarget& target);

// Opens a TCP connection to the proxy (Unreachable, with the last resolve or
// connect error as its cause, when that fails or takes longer than
// limits.connect) and runs the handshake on it (TimedOut after
// limits.handshake). Gives the stream, now a tunnel to host:port.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket, ProxyError>> connect_through_proxy(
    boost::asio::any_io_executor executor, ProxyTarget target, std::string host, std::uint16_t port,
    ProxyLimits limits = {});

}  // namespace vorn
