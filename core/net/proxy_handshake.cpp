// The SOCKS5 and HTTP CONNECT exchanges with a proxy (see proxy_handshake.hpp).
#include "core/net/proxy_handshake.hpp"

#include <arpa/inet.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <span>
#include <string_view>

#include "core/base/base64.hpp"
#include "core/base/fatal_error.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/net/settings/proxy_validation.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Kind = ProxyError::Kind;

// Leads the greeting and the CONNECT request, and must also be the first byte of the proxy's
// answer to each of them.
constexpr std::uint8_t kSocksVersion = 0x05;
// The login exchange has a version of its own, so a login answer of 05 00 is an invalid reply
// although its second byte says success.
constexpr std::uint8_t kLoginVersion = 0x01;
constexpr std::uint8_t kNoLogin = 0x00;
constexpr std::uint8_t kPasswordLogin = 0x02;
// Tested before the answer is compared with the offered method, so that it becomes a login error
// and not InvalidReply.
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
// Host name, username and password each follow a single length byte, which cannot count beyond
// 255.
constexpr std::size_t kMaxSocksField = 255;
// Bounds the header block, so a proxy that never sends a blank line cannot keep the client
// reading.
constexpr std::size_t kMaxHttpAnswer = 8192;

using boost::system::error_code;

// Both give the I/O error that stopped them (eof when the proxy closed the
// stream), which travels with InvalidReply.
asio::awaitable<error_code> read_exactly(tcp::socket& stream, std::span<std::uint8_t> out) {
    // as_tuple hands the error back as a value instead of throwing it, so callers can turn it into
    // a ProxyError. async_read ends only when the span is full or an error occurs, so no error
    // means every byte arrived.
    auto [error, size] = co_await asio::async_read(stream, asio::buffer(out.data(), out.size()),
                                                   asio::as_tuple(asio::use_awaitable));
    (void)size;
    co_return error;
}

// The bytes are not copied, so whatever owns them must live until the awaited write has ended.
asio::awaitable<error_code> write_all(tcp::socket& stream, std::string_view bytes) {
    auto [error, size] = co_await asio::async_write(
        stream, asio::buffer(bytes.data(), bytes.size()), asio::as_tuple(asio::use_awaitable));
    (void)size;
    co_return error;
}

// Keeps the low eight bits only: a length of 256 would become 0, so callers check lengths before
// they get here.
void append_byte(std::string& out, std::size_t byte) {
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(byte)));
}

// The CONNECT request, built before anything is sent so that a name too long
// for the length byte fails without touching the proxy.
Result<std::string, ProxyError> socks5_connect_request(const std::string& host,
                                                       std::uint16_t port) {
    // Built from a list of characters because the third byte is zero, where a C string would end.
    std::string request = {static_cast<char>(kSocksVersion), 0x01, 0x00};
    std::array<char, 16> address{};
    const bool has_nul = host.find('\0') != std::string::npos;
    // inet_pton only parses text and looks nothing up, so a literal address goes out in binary
    // while a name is left for the proxy to resolve.
    if (!has_nul && inet_pton(AF_INET, host.c_str(), address.data()) == 1) {
        append_byte(request, 0x01);
        request.append(address.data(), 4);
    } else if (is_ipv6_address(host) && inet_pton(AF_INET6, host.c_str(), address.data()) == 1) {
        append_byte(request, 0x04);
        request.append(address.data(), 16);
    } else {
        // The length must be checked before it is written as one byte, otherwise the proxy would
        // take the rest of the name for other fields.
        if (host.size() > kMaxSocksField) {
            return fail(ProxyError::of(Kind::HostTooLong));
        }
        append_byte(request, 0x03);
        append_byte(request, host.size());
        request.append(host);
    }
    // The port goes high byte first: 6667 is sent as 1a 0b.
    append_byte(request, port >> 8);
    append_byte(request, port & 0xFF);
    return request;
}

// The second argument marks a refusal as final. Codes 02, 07 and 08 are; the others, unknown codes
// included, leave a retry open.
ProxyError socks5_refusal(std::uint8_t code) {
    switch (code) {
        case 0x02:
            return ProxyError::refused("not allowed by the proxy", true);
        case 0x03:
            return ProxyError::refused("network unreachable", false);
        case 0x04:
            return ProxyError::refused("host unreachable", false);
        case 0x05:
            return ProxyError::refused("connection refused", false);
        case 0x06:
            return ProxyError::refused("timed out", false);
        case 0x07:
        case 0x08:
            return ProxyError::refused("request not supported by the proxy", true);
        default:
            return ProxyError::refused("general failure", false);
    }
}

// RFC 1929: the login request is wiped however the exchange ends.
asio::awaitable<Result<void, ProxyError>> socks5_login(tcp::socket& stream,
                                                       const ProxyCredentials& login) {
    // A broken precondition of the caller, not something the proxy did, hence an exception instead
    // of a ProxyError.
    if (login.username.size() > kMaxSocksField || login.password.size() > kMaxSocksField) {
        // prepare_proxy_target never builds such a target.
        throw FatalError("proxy login does not fit a SOCKS5 request");
    }
    SecretBuffer request;
    std::string head;
    // Version, then each field behind its length: "user" with "secret" gives 01 04 user 06 secret.
    append_byte(head, kLoginVersion);
    append_byte(head, login.username.size());
    head.append(login.username);
    append_byte(head, login.password.size());
    request.append(head);
    request.append(login.password.view());
    const error_code sent = co_await write_all(stream, request.view());
    // Must wait until the write is over, since the write reads this very buffer, and must precede
    // the error check so that a failed write wipes it too.
    request.clear();
    if (sent) {
        co_return fail(ProxyError::invalid_reply(sent));
    }
    std::array<std::uint8_t, 2> answer{};
    if (const error_code error = co_await read_exactly(stream, answer)) {
        co_return fail(ProxyError::invalid_reply(error));
    }
    if (answer[0] != kLoginVersion) {
        co_return fail(ProxyError::invalid_reply());
    }
    if (answer[1] != 0x00) {
        co_return fail(ProxyError::of(Kind::LoginRejected));
    }
    co_return ok<ProxyError>();
}

// Reads and drops the bound address that follows a successful reply.
asio::awaitable<Result<void, ProxyError>> skip_bound_address(tcp::socket& stream,
                                                             std::uint8_t type) {
    // Room for the longest case: a name of 255 bytes and the two bytes of the port.
    std::array<std::uint8_t, 257> scratch{};
    std::size_t rest = 0;
    if (type == 0x01) {
        // Four address bytes and two for the port.
        rest = 6;
    } else if (type == 0x04) {
        rest = 18;
    } else if (type == 0x03) {
        if (const error_code error = co_await read_exactly(stream, std::span(scratch).first(1))) {
            co_return fail(ProxyError::invalid_reply(error));
        }
        // Taken before the second read overwrites the length byte in scratch. A ten-byte name
        // leaves 12 bytes to drop, port included.
        rest = std::size_t{scratch[0]} + 2;
    } else {
        // Without a known type the length of the address is unknown, so the place where the
        // server's own bytes begin cannot be found.
        co_return fail(ProxyError::invalid_reply());
    }
    if (const error_code error = co_await read_exactly(stream, std::span(scratch).first(rest))) {
        co_return fail(ProxyError::invalid_reply(error));
    }
    co_return ok<ProxyError>();
}

// Runs strictly in turn: greeting, method choice, login if there is one, CONNECT request, reply.
// Each step reads exactly the bytes its answer has, so the stream ends up at the server's first
// byte.
asio::awaitable<Result<void, ProxyError>> socks5_handshake(tcp::socket& stream,
                                                           const std::string& host,
                                                           std::uint16_t port,
                                                           const ProxyTarget& target) {
    auto request = socks5_connect_request(host, port);
    if (!request) {
        co_return fail(request.error());
    }
    // Just one method is offered, so the proxy's choice has to equal it; a proxy that answers 00
    // to an offered login gets InvalidReply, not a tunnel without login.
    const std::uint8_t method = target.credentials ? kPasswordLogin : kNoLogin;
    const std::array<char, 3> greeting{static_cast<char>(kSocksVersion), 0x01,
                                       static_cast<char>(method)};
    std::array<std::uint8_t, 4> answer{};
    if (const error_code error =
            co_await write_all(stream, std::string_view(greeting.data(), greeting.size()))) {
        co_return fail(ProxyError::invalid_reply(error));
    }
    if (const error_code error = co_await read_exactly(stream, std::span(answer).first(2))) {
        co_return fail(ProxyError::invalid_reply(error));
    }
    if (answer[0] != kSocksVersion) {
        co_return fail(ProxyError::invalid_reply());
    }
    if (answer[1] == kNoAcceptableMethod) {
        co_return fail(
            ProxyError::of(target.credentials ? Kind::LoginUnsupported : Kind::LoginRequired));
    }
    if (answer[1] != method) {
        co_return fail(ProxyError::invalid_reply());
    }
    if (target.credentials) {
        if (auto login = co_await socks5_login(stream, *target.credentials); !login) {
            co_return fail(login.error());
        }
    }
    if (const error_code error = co_await write_all(stream, *request)) {
        co_return fail(ProxyError::invalid_reply(error));
    }
    // Only the fixed four bytes can be read at once, because the fourth, the address type, decides
    // how many follow.
    if (const error_code error = co_await read_exactly(stream, answer)) {
        co_return fail(ProxyError::invalid_reply(error));
    }
    if (answer[0] != kSocksVersion) {
        co_return fail(ProxyError::invalid_reply());
    }
    // A refusal returns without reading the bound address, as the stream will carry no tunnel.
    if (answer[1] != 0x00) {
        co_return fail(socks5_refusal(answer[1]));
    }
    co_return co_await skip_bound_address(stream, answer[3]);
}

// The brackets keep the colons of an IPv6 address apart from the one before the port.
std::string authority(const std::string& host, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    return is_ipv6_address(host) ? "[" + host + "]:" + port_text : host + ":" + port_text;
}

// The request with its Basic authorization; the login, its Base64 form and
// the request never sit in memory that is not wiped.
SecretBuffer http_connect_request(const std::string& host, std::uint16_t port,
                                  const std::optional<ProxyCredentials>& login) {
    const std::string where = authority(host, port);
    SecretBuffer request("CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\n");
    if (login) {
        SecretBuffer pair(login->username);
        pair.append(":");
        pair.append(login->password.view());
        // The encoder returns an ordinary string, so it needs the explicit wipe below, once the
        // request has taken its text.
        std::string encoded = base64::encode(pair.view());
        request.append("Proxy-Authorization: Basic ");
        request.append(encoded);
        request.append("\r\n");
        wipe_string(encoded);
    }
    request.append("\r\n");
    return request;
}

// Called after each byte, so a test of the ending alone finds the first blank line. Bare LF line
// ends are accepted too.
bool ends_header_block(std::string_view answer) {
    return answer.ends_with("\r\n\r\n") || answer.ends_with("\n\n");
}

// The status code of "HTTP/1.x NNN": bytes 10 to 12 as an unsigned decimal
// number, digits optionally after a plus sign.
std::optional<unsigned> http_status(std::string_view answer) {
    // The length test comes first because the index and the substring rely on it: the space is at
    // offset 8 and the status at offsets 9 to 11.
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.") || answer[8] != ' ') {
        return std::nullopt;
    }
    std::string_view digits = answer.substr(9, 3);
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // At most three digits are read, so the value stays within 999.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

asio::awaitable<Result<void, ProxyError>> http_handshake(tcp::socket& stream,
                                                         const std::string& host,
                                                         std::uint16_t port,
                                                         const ProxyTarget& target) {
    {
        // The inner scope ends the request's life once it is sent, so the login is not held while
        // waiting for the answer.
        const SecretBuffer request = http_connect_request(host, port, target.credentials);
        if (const error_code error = co_await write_all(stream, request.view())) {
            co_return fail(ProxyError::invalid_reply(error));
        }
    }
    // One byte at a time: whatever follows the header block belongs to the
    // server and must stay in the stream.
    std::string answer;
    std::array<std::uint8_t, 1> byte{};
    while (!ends_header_block(answer)) {
        // Reached only when the block has not ended, so an answer whose blank line ends at byte
        // 8192 still passes.
        if (answer.size() >= kMaxHttpAnswer) {
            co_return fail(ProxyError::invalid_reply());
        }
        if (const error_code error = co_await read_exactly(stream, byte)) {
            co_return fail(ProxyError::invalid_reply(error));
        }
        answer.push_back(static_cast<char>(byte[0]));
    }
    const auto status = http_status(answer);
    if (!status) {
        co_return fail(ProxyError::invalid_reply());
    }
    if (*status >= 200 && *status <= 299) {
        co_return ok<ProxyError>();
    }
    // The same status means a wrong login when one was sent and a missing one otherwise.
    if (*status == 407) {
        co_return fail(
            ProxyError::of(target.credentials ? Kind::LoginRejected : Kind::LoginRequired));
    }
    // 403 and 405 are final; another status such as 502 may be retried.
    co_return fail(ProxyError::refused("HTTP status " + std::to_string(*status),
                                       *status == 403 || *status == 405));
}

}  // namespace

// The host is taken by value and lives in this coroutine while the inner one refers to it; stream
// and target are references that the caller must keep alive until the end.
asio::awaitable<Result<void, ProxyError>> proxy_handshake(tcp::socket& stream, std::string host,
                                                          std::uint16_t port,
                                                          const ProxyTarget& target) {
    if (target.http) {
        co_return co_await http_handshake(stream, host, port, target);
    }
    co_return co_await socks5_handshake(stream, host, port, target);
}

std::string proxy_address_text(const ProxyTarget& target) {
    return authority(target.host, target.port);
}

}  // namespace vorn
