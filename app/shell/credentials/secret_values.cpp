/*
 * Builds the byte strings kept for saved secrets and turns stored bytes back into checked ones.
 * Encoding joins its parts with NUL bytes and validates nothing, so the rules are applied only on
 * the way back. Decoding has two stages: a layout and UTF-8 check shared by all kinds, then the
 * rule of the kind asked for.
 */
#include "app/shell/credentials/secret_values.hpp"

#include <string>
#include <utility>

#include "core/base/utf8.hpp"
#include "core/net/proxy_target.hpp"

namespace vorn {
namespace {

// The length is given because a view made from the literal alone would stop at the NUL and be
// empty.
constexpr std::string_view kNul("\0", 1);

// The secret under `prefix` when it also passes `rule` (a validator that
// hands the buffer back, or wipes it with its refusal).
template <class Rule>
Result<SecretBuffer, CredentialError> decode_checked(std::string_view prefix,
                                                     std::string_view value, Rule rule) {
    auto secret = decode_prefixed_secret(prefix, value);
    if (!secret) {
        return fail(secret.error());
    }
    // The rule takes over the buffer, so `secret` must not be read after this. Whatever its reason
    // for refusing, callers see Invalid.
    auto checked = rule(std::move(secret).value());
    if (!checked) {
        return fail(CredentialError::Invalid);
    }
    return std::move(checked).value();
}

}  // namespace

SecretBuffer encode_prefixed_secret(std::string_view prefix, std::string_view secret) {
    SecretBuffer value;
    value.append(prefix);
    value.append(kNul);
    value.append(secret);
    return value;
}

SecretBuffer encode_server_password_secret(std::string_view password) {
    return encode_prefixed_secret(kServerPasswordPrefix, password);
}

// The user name must hold no NUL: decoding splits at the first one.
SecretBuffer encode_sasl_secret(std::string_view username, std::string_view password) {
    SecretBuffer value = encode_prefixed_secret(kSaslSecretPrefix, username);
    value.append(kNul);
    value.append(password);
    return value;
}

SecretBuffer encode_proxy_password_secret(std::string_view password) {
    return encode_prefixed_secret(kProxyPasswordPrefix, password);
}

Result<SecretBuffer, CredentialError> decode_prefixed_secret(std::string_view prefix,
                                                             std::string_view value) {
    // The size test comes first to keep the index after the prefix in range: the 11-byte
    // "vorn-pass-1" needs at least 12 bytes. Exactly 12 yields an empty secret, which passes here
    // and is left to the kind's rule.
    if (value.size() < prefix.size() + 1 || value.substr(0, prefix.size()) != prefix ||
        value[prefix.size()] != '\0') {
        return fail(CredentialError::Invalid);
    }
    const std::string_view secret = value.substr(prefix.size() + 1);
    if (!utf8::is_valid(secret)) {
        return fail(CredentialError::Invalid);
    }
    return SecretBuffer(secret);
}

Result<SecretBuffer, CredentialError> decode_server_password_secret(std::string_view value) {
    return decode_checked(kServerPasswordPrefix, value, validate_server_password);
}

Result<SecretBuffer, CredentialError> decode_nickserv_password_secret(std::string_view value) {
    return decode_checked(kNickservPasswordPrefix, value, validate_server_password);
}

Result<SaslCredentials, CredentialError> decode_sasl_secret(std::string_view value) {
    auto secret = decode_prefixed_secret(kSaslSecretPrefix, value);
    if (!secret) {
        return fail(secret.error());
    }
    const std::string_view pair = secret->view();
    // Only the first NUL divides, so "alice\0p\0w" gives the user name "alice" and a password
    // still holding a NUL, which the validator refuses.
    const auto divider = pair.find('\0');
    if (divider == std::string_view::npos) {
        return fail(CredentialError::Invalid);
    }
    // User names are not secret; the password stays in a wiping buffer.
    auto checked = validate_sasl_credentials(std::string(pair.substr(0, divider)),
                                             SecretBuffer(pair.substr(divider + 1)));
    if (!checked) {
        return fail(CredentialError::Invalid);
    }
    return std::move(checked).value();
}

Result<SecretBuffer, CredentialError> decode_proxy_password_secret(std::string_view value) {
    return decode_checked(kProxyPasswordPrefix, value, validate_proxy_password);
}

}  // namespace vorn
