// Proxy record validation.
//
// The host ends up in a SOCKS5 request or an HTTP CONNECT line, so it may hold
// nothing that could change what those say: no white space, no control
// characters, no "/", "@" or brackets, and a ":" only as part of an IPv6
// address. The username ends up in the same requests.
#include "core/net/settings/proxy_validation.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "core/base/utf8.hpp"

namespace vorn {
namespace {

// Usernames are sent in a one-byte length field (SOCKS5).
constexpr std::size_t kMaxUsernameBytes = 255;
constexpr std::string_view kTorHost = "127.0.0.1";
constexpr std::uint16_t kTorPort = 9050;

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Calls `refused` on each code point; text that is not UTF-8 is refused too.
template <class Refused>
bool any_code_point(std::string_view text, Refused&& refused) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto cp = utf8::next_code_point(text, offset);
        if (!cp || refused(*cp)) {
            return true;
        }
    }
    return false;
}

bool is_usable_host(std::string_view host) {
    const bool bad_character = any_code_point(host, [](char32_t cp) {
        return utf8::is_white_space(cp) || is_control(cp) || cp == '/' || cp == '@' || cp == '[' ||
               cp == ']';
    });
    if (bad_character) {
        return false;
    }
    return host.find(':') == std::string_view::npos || is_ipv6_address(host);
}

std::string without_brackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        std::string inner = host.substr(1, host.size() - 2);
        if (is_ipv6_address(inner)) {
            return inner;
        }
    }
    return host;
}

}  // namespace

std::string_view describe(ProxySettingsError error) {
    switch (error) {
        case ProxySettingsError::Address:
            return "Enter the proxy's address and port.";
        case ProxySettingsError::Username:
            break;
    }
    return "Enter a proxy username of at most 255 bytes, without a colon for HTTP proxies.";
}

bool is_ipv6_address(std::string_view text) {
    const std::string terminated(text);
    if (terminated.find('\0') != std::string::npos) {
        return false;
    }
    in6_addr address{};
    return inet_pton(AF_INET6, terminated.c_str(), &address) == 1;
}

Result<ProxySettings, ProxySettingsError> validate_proxy_settings(ProxySettings settings) {
    settings.host = without_brackets(std::string(utf8::trim(settings.host)));
    settings.username = std::string(utf8::trim(settings.username));

    switch (settings.kind) {
        case ProxyKind::None:
            return ProxySettings{};
        case ProxyKind::Tor:
            if (settings.host.empty()) {
                settings.host = kTorHost;
            }
            if (settings.port == 0) {
                settings.port = kTorPort;
            }
            settings.username.clear();
            break;
        case ProxyKind::Socks5:
        case ProxyKind::Http:
            if (settings.host.empty() || settings.port == 0) {
                return fail(ProxySettingsError::Address);
            }
            break;
    }
    if (!is_usable_host(settings.host)) {
        return fail(ProxySettingsError::Address);
    }
    const bool bad_username =
        settings.username.size() > kMaxUsernameBytes ||
        any_code_point(settings.username, [&](char32_t cp) {
            return is_control(cp) || (settings.kind == ProxyKind::Http && cp == ':');
        });
    if (bad_username) {
        return fail(ProxySettingsError::Username);
    }
    return settings;
}

}  // namespace vorn
