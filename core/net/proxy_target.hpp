// ProxyTarget: the proxy one connection goes through, prepared once from the
// saved proxy record and the saved proxy password when a server is connected,
// and reused by every attempt of that connection (reconnects included).
//
// Preparing runs the record's validation again, so a record changed behind
// the profile's back cannot reach a proxy request. Tor gets fresh random
// credentials on every preparation: Tor keeps circuits apart by SOCKS5 login,
// so two connections never share one. Passwords live in SecretBuffers and are
// wiped whenever they are refused, unused or released.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/net/settings/proxy_settings.hpp"

namespace vorn {

// What the handshake presents to the proxy.
struct ProxyCredentials {
    std::string username;
    SecretBuffer password;

    ProxyCredentials(std::string name, SecretBuffer secret)
        : username(std::move(name)), password(std::move(secret)) {}
    // Each session attempt copies its connection's configuration.
    ProxyCredentials(const ProxyCredentials& other)
        : username(other.username), password(other.password.clone()) {}
    ProxyCredentials& operator=(const ProxyCredentials& other) {
        if (this != &other) {
            username = other.username;
            password = other.password.clone();
        }
        return *this;
    }
    ProxyCredentials(ProxyCredentials&&) noexcept = default;
    ProxyCredentials& operator=(ProxyCredentials&&) noexcept = default;
};

struct ProxyTarget {
    std::string host;  // normalised; an IPv6 address without brackets
    std::optional<ProxyCredentials> credentials;
    std::uint16_t port = 0;
    bool http = false;  // HTTP CONNECT; SOCKS5 otherwise (also for Tor)
    bool tor = false;   // only changes the wording of an unreachable proxy
};

enum class ProxyTargetError {
    Address,          // no usable proxy host or port
    Username,         // the username cannot be sent
    Password,         // the password cannot be sent
    TorCredentials,   // no random bytes for the Tor login
    PasswordMissing,  // a username without a saved password
};

// The sentence shown for each refusal.
std::string_view describe(ProxyTargetError error);

// Fills the span with cryptographically random bytes; false on failure.
using RandomBytes = std::function<bool(std::span<std::uint8_t>)>;

// The TLS library's random generator.
bool system_random_bytes(std::span<std::uint8_t> out);

// 1 to 255 bytes without NUL (it travels in a one-byte SOCKS5 length field);
// a refused password is wiped.
Result<SecretBuffer, ProxyTargetError> validate_proxy_password(SecretBuffer password);

// Whether the connect flow has to read the saved proxy password.
bool proxy_needs_password(const ProxySettings& settings);

// No target for kind none; otherwise the target, or the refusal. A password
// that is not used is wiped.
Result<std::optional<ProxyTarget>, ProxyTargetError> prepare_proxy_target(
    const ProxySettings& settings, std::optional<SecretBuffer> password,
    const RandomBytes& random = system_random_bytes);

}  // namespace vorn
