// The WebSocket handshake's request parts and refusals (see
// websocket_request.hpp).
#include "core/net/websocket_request.hpp"

#include <boost/system/errc.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace vorn {
namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// RFC 3986: unreserved, sub-delims, ":" and "@" (pchar), plus "/" and "?",
// which a path and a query both allow.
bool is_raw_target_byte(char c) {
    // Explicit ranges keep the answer independent of the locale, and bytes above 0x7F never match.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // "%" is left out because its treatment depends on what follows, and "#" because it would
    // start a fragment. Space, CR and LF are missing too, so they always get escaped and cannot
    // end the request line early.
    return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

}  // namespace

std::string WebSocketError::text() const {
    if (kind == Kind::Status) {
        return "The server refused the WebSocket connection (HTTP " + std::to_string(status) + ").";
    }
    return "The server does not offer IRC over WebSocket (no IRCv3 subprotocol accepted).";
}

std::string WebSocketError::debug() const {
    return kind == Kind::Status ? "Status(" + std::to_string(status) + ")" : "Subprotocol";
}

std::string failure_text(const WebSocketFailure& failure) {
    if (const auto* refusal = std::get_if<WebSocketError>(&failure)) {
        return refusal->text();
    }
    // The variant has only two alternatives, so once the refusal is ruled out this get cannot
    // throw.
    return std::get<boost::system::error_code>(failure).message();
}

std::string websocket_request_target(std::string_view path) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string target;
    target.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // The bound makes sure both digits exist: "%41" is kept, while "%4" becomes "%254" and
        // "%zz" becomes "%25zz". Only the "%" needs this test, as the hex digits after it pass as
        // raw bytes on their own turns.
        const bool escape_start = c == '%' && i + 2 < path.size() && is_hex_digit(path[i + 1]) &&
                                  is_hex_digit(path[i + 2]);
        if (is_raw_target_byte(c) || escape_start) {
            target.push_back(c);
            continue;
        }
        // char may be signed, and a negative value would index outside kHex. The byte 0xC3 gives
        // "C" from its high half and "3" from its low half, so "%C3".
        const auto byte = static_cast<unsigned char>(c);
        target.push_back('%');
        target.push_back(kHex[byte >> 4]);
        target.push_back(kHex[byte & 0x0F]);
    }
    return target;
}

std::string websocket_authority(std::string_view host, std::uint16_t port) {
    // Without brackets the port could not be told from the address: "::1" with port 6697 becomes
    // "[::1]:6697".
    std::string authority = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]"
                                                                     : std::string(host);
    return authority + ":" + std::to_string(port);
}

std::string websocket_origin(std::string_view authority, bool tls) {
    return std::string(tls ? "https://" : "http://") + std::string(authority);
}

std::string websocket_url(std::string_view host, std::uint16_t port, std::string_view path,
                          bool tls) {
    // Nothing is inserted between the authority and the target, so the path has to bring its own
    // leading slash.
    return std::string(tls ? "wss://" : "ws://") + websocket_authority(host, port) +
           websocket_request_target(path);
}

Result<void, boost::system::error_code> check_websocket_url(std::string_view url,
                                                            std::string_view authority,
                                                            std::string_view target) {
    // The result is a view into url, which must outlive the comparisons below.
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) {
        return fail(parsed.error());
    }
    // A host holding "/", "@" or "?" parses, but as something else.
    if (parsed->encoded_host_and_port() != authority || parsed->has_userinfo() ||
        parsed->encoded_target() != target || parsed->has_fragment()) {
        // For example, host "a@b" with port 80 parses with "a" as user info and "b:80" as the
        // address, which is not the authority "a@b:80", so the URL is refused instead of reaching
        // another host.
        return fail(make_error_code(boost::system::errc::invalid_argument));
    }
    return {};
}

std::optional<WebSocketMode> websocket_mode(std::optional<std::string_view> chosen) {
    // An empty optional equals neither name, so a missing header falls through to nullopt. The
    // match is exact and covers the whole value: other letter case, or both names in one answer,
    // sets no mode.
    if (chosen == kBinarySubprotocol) {
        return WebSocketMode::Binary;
    }
    if (chosen == kTextSubprotocol) {
        return WebSocketMode::Text;
    }
    return std::nullopt;
}

}  // namespace vorn
