// What an IRC-over-WebSocket handshake asks for and how its answer is read:
// the URL of the server, the Host header, the request target built from the
// saved path, the IRCv3 subprotocol offer, the mode the server's choice sets,
// and the errors a refused handshake gives.
//
// The saved path is kept exactly as the user typed it. Only the request
// target sent on the wire is percent-encoded (UTF-8 bytes, RFC 3986), so a
// path with characters beyond ASCII or with ones a URI cannot carry raw still
// reaches the server as a valid request line, and nothing in it can split the
// request.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/result.hpp"

namespace vorn {

// The single value of the Sec-WebSocket-Protocol request header.
inline constexpr std::string_view kIrcSubprotocolOffer = "binary.ircv3.net, text.ircv3.net";
inline constexpr std::string_view kBinarySubprotocol = "binary.ircv3.net";
inline constexpr std::string_view kTextSubprotocol = "text.ircv3.net";

// Binary: each line goes out as a binary message of its bytes. Text: as a
// text message, repaired to UTF-8.
enum class WebSocketMode { Binary, Text };

// A handshake the server refused.
struct WebSocketError {
    enum class Kind { Status, Subprotocol };

    Kind kind = Kind::Subprotocol;
    std::uint16_t status = 0;  // Status: the HTTP status of the answer

    static WebSocketError refused(std::uint16_t status) { return {Kind::Status, status}; }
    static WebSocketError no_subprotocol() { return {Kind::Subprotocol, 0}; }

    std::string text() const;
    std::string debug() const;

    friend bool operator==(const WebSocketError&, const WebSocketError&) = default;
};

// A refusal, or the WebSocket client's own error (I/O, a malformed answer, a
// protocol violation, an unusable URL; asio::error::timed_out when the
// handshake ran out of time).
using WebSocketFailure = std::variant<WebSocketError, boost::system::error_code>;

std::string failure_text(const WebSocketFailure& failure);

// The path as it goes on the request line: every byte that RFC 3986 does not
// allow raw in a path or a query becomes %XX; a "%" that already starts a
// %XX escape stays.
std::string websocket_request_target(std::string_view path);

// "host:port", with an IPv6 literal (a host holding ":") in brackets.
std::string websocket_authority(std::string_view host, std::uint16_t port);

// The Origin header's value: the server's own origin, "http://" or
// "https://" and the authority.
std::string websocket_origin(std::string_view authority, bool tls);

// "ws://" or "wss://", the authority and the request target.
std::string websocket_url(std::string_view host, std::uint16_t port, std::string_view path,
                          bool tls);

// Parses the URL as the client does; the error when it cannot be used (or
// when it would name another host, port or target than the ones given).
Result<void, boost::system::error_code> check_websocket_url(std::string_view url,
                                                            std::string_view authority,
                                                            std::string_view target);

// The mode the server's Sec-WebSocket-Protocol answer sets, or nothing when
// it names no IRCv3 subprotocol (or one that was not offered).
std::optional<WebSocketMode> websocket_mode(std::optional<std::string_view> chosen);

}  // namespace vorn
