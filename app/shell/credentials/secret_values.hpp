// The byte values of saved secrets: a version prefix, one NUL, then the
// secret (for SASL the user name, one NUL, the password). The prefix lets a
// later format be told apart; a value under any other prefix, or one whose
// secret breaks its rule, is refused as Invalid and never half-used.
//
// Every buffer here is a SecretBuffer, so encoded and decoded secrets are
// wiped when they are dropped, whichever way a check went.
#pragma once

#include <string_view>

#include "app/shell/credentials/credential_error.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/profile/servers/server_details_validation.hpp"

namespace vorn {

inline constexpr std::string_view kServerPasswordPrefix = "vorn-pass-1";
inline constexpr std::string_view kNickservPasswordPrefix = "vorn-nickserv-1";
inline constexpr std::string_view kSaslSecretPrefix = "vorn-sasl-1";
inline constexpr std::string_view kProxyPasswordPrefix = "vorn-proxy-1";

// "PRIVMSG NickServ :IDENTIFY " and the like must still fit one IRC line
// with the password, so a NickServ password is saved only up to this size;
// longer ones saved before still read up to the server-password limit.
inline constexpr std::size_t kMaxSavedNickservPasswordBytes = 400;

// The prefix, one NUL, the secret.
SecretBuffer encode_prefixed_secret(std::string_view prefix, std::string_view secret);
SecretBuffer encode_server_password_secret(std::string_view password);
SecretBuffer encode_sasl_secret(std::string_view username, std::string_view password);
SecretBuffer encode_proxy_password_secret(std::string_view password);

// The secret of a value under `prefix`; Invalid when the value does not
// begin with exactly the prefix and its NUL or the rest is not UTF-8. The
// rule of the secret's kind is the caller's.
Result<SecretBuffer, CredentialError> decode_prefixed_secret(std::string_view prefix,
                                                             std::string_view value);

// Each checks the value's prefix and its secret's rule; Invalid otherwise.
Result<SecretBuffer, CredentialError> decode_server_password_secret(std::string_view value);
Result<SecretBuffer, CredentialError> decode_nickserv_password_secret(std::string_view value);
Result<SaslCredentials, CredentialError> decode_sasl_secret(std::string_view value);
Result<SecretBuffer, CredentialError> decode_proxy_password_secret(std::string_view value);

}  // namespace vorn
