// Proxy target preparation (see proxy_target.hpp).
#include "core/net/proxy_target.hpp"

#include <openssl/rand.h>

#include <array>
#include <climits>

#include "core/base/utf8.hpp"
#include "core/net/settings/proxy_validation.hpp"

namespace vorn {
namespace {

// Sent in a one-byte SOCKS5 length field.
constexpr std::size_t kMaxPasswordBytes = 255;
constexpr std::string_view kTorUsername = "vorn";
constexpr std::size_t kTorRandomBytes = 16;

// The Tor password: two lower-case hexadecimal digits per random byte.
SecretBuffer tor_password(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    SecretBuffer password;
    for (const std::uint8_t byte : bytes) {
        // The high half of the byte comes first, so 0x1F becomes "1f". Sixteen random bytes thus
        // give 32 characters, well inside what the SOCKS5 length byte can carry.
        const std::array<char, 2> pair{kDigits[byte >> 4], kDigits[byte & 0x0F]};
        password.append(std::string_view(pair.data(), pair.size()));
    }
    return password;
}

// Everything except Address becomes Username, so a value added to ProxySettingsError would be
// reported as a username refusal until it gets its own branch here.
ProxyTargetError from_settings_error(ProxySettingsError error) {
    return error == ProxySettingsError::Address ? ProxyTargetError::Address
                                                : ProxyTargetError::Username;
}

}  // namespace

// Address and Username borrow the settings form's sentences, so both places word the same refusal
// alike. PasswordMissing leaves the switch for the final return, which gives every path a result.
std::string_view describe(ProxyTargetError error) {
    switch (error) {
        case ProxyTargetError::Address:
            return describe(ProxySettingsError::Address);
        case ProxyTargetError::Username:
            return describe(ProxySettingsError::Username);
        case ProxyTargetError::Password:
            return "Enter a proxy password of at most 255 bytes.";
        case ProxyTargetError::TorCredentials:
            return "Could not prepare the Tor connection.";
        case ProxyTargetError::PasswordMissing:
            break;
    }
    return "Save the proxy password for this username, or clear the username.";
}

bool system_random_bytes(std::span<std::uint8_t> out) {
    // RAND_bytes takes its length as an int, so the size is compared first and the cast cannot
    // overflow. Only a return of 1 means the bytes were filled.
    return out.size() <= INT_MAX && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

Result<SecretBuffer, ProxyTargetError> validate_proxy_password(SecretBuffer password) {
    // This view points into `password`, so it is only good until the buffer is handed back below.
    const std::string_view bytes = password.view();
    if (bytes.empty() || bytes.size() > kMaxPasswordBytes ||
        bytes.find('\0') != std::string_view::npos) {
        // `password` wipes itself on the way out.
        return fail(ProxyTargetError::Password);
    }
    return password;
}

bool proxy_needs_password(const ProxySettings& settings) {
    // Tor is left out because its login is generated during preparation. The username is trimmed
    // here since these settings have not been validated yet, and one made only of blanks counts as
    // none.
    const bool authenticating =
        settings.kind == ProxyKind::Socks5 || settings.kind == ProxyKind::Http;
    return authenticating && !utf8::trim(settings.username).empty();
}

Result<std::optional<ProxyTarget>, ProxyTargetError> prepare_proxy_target(
    const ProxySettings& settings, std::optional<SecretBuffer> password,
    const RandomBytes& random) {
    // Every early return below drops `password`, which wipes it.
    auto checked = validate_proxy_settings(settings);
    if (!checked) {
        return fail(from_settings_error(checked.error()));
    }
    ProxySettings clean = std::move(checked).value();
    if (clean.kind == ProxyKind::None) {
        // A successful result holding an empty optional means a direct connection, which callers
        // must tell apart from a refusal.
        return std::optional<ProxyTarget>();
    }
    ProxyTarget target;
    target.host = std::move(clean.host);
    target.port = clean.port;
    target.http = clean.kind == ProxyKind::Http;
    target.tor = clean.kind == ProxyKind::Tor;
    if (target.tor) {
        std::array<std::uint8_t, kTorRandomBytes> bytes{};
        const bool drawn = random(bytes);
        if (drawn) {
            target.credentials.emplace(std::string(kTorUsername), tor_password(bytes));
        }
        // Wiping comes before the check of `drawn`, so the raw bytes are cleared on failure as
        // well. The hexadecimal form lives on in the credentials.
        wipe_bytes(bytes.data(), bytes.size());
        if (!drawn) {
            return fail(ProxyTargetError::TorCredentials);
        }
    } else if (!clean.username.empty()) {
        // Only a username makes the password matter: without one, a saved password is ignored and
        // the target carries no credentials.
        if (!password) {
            return fail(ProxyTargetError::PasswordMissing);
        }
        // The credential store is outside input: a password that the SOCKS5
        // length byte cannot carry is refused, not cut.
        auto usable = validate_proxy_password(std::move(*password));
        if (!usable) {
            return fail(usable.error());
        }
        target.credentials.emplace(std::move(clean.username), std::move(usable).value());
    }
    return std::optional<ProxyTarget>(std::move(target));
}

}  // namespace vorn
