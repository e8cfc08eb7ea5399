// The one check everything typed into a server's settings passes before it
// is stored, and the rules for the secrets that go to the credential store.
//
// `validate_server_details` normalises (trims, drops empty lines, upper-cases
// fingerprints, gives an empty WebSocket path its "/") and then refuses with
// the sentence of the first field to correct. Secrets are never trimmed, and
// a refused secret is wiped with the buffer that carried it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/servers/server_details.hpp"

namespace vorn {

// Limits in bytes, as the server sees them.
inline constexpr std::size_t kMaxBackupNicknameBytes = 64;
inline constexpr std::size_t kMaxUsernameBytes = 64;
inline constexpr std::size_t kMaxRealnameBytes = 200;
// A PASS line must fit the 510 bytes of an IRC line: "PASS :" takes six.
inline constexpr std::size_t kMaxServerPasswordBytes = 504;
inline constexpr std::size_t kMaxSaslCredentialBytes = 4096;
inline constexpr std::size_t kMaxWebSocketPathBytes = 2048;

// The normalised details, or Invalid with the sentence of the first refusal.
Result<ServerDetails, ProfileError> validate_server_details(ServerDetails details);

// The server, NickServ and bouncer-network password rule: 1 to 504 bytes
// without NUL, CR or LF. Gives the password back unchanged.
Result<SecretBuffer, ProfileError> validate_server_password(SecretBuffer password);

struct SaslCredentials {
    std::string username;
    SecretBuffer password;
};

// Both non-empty, without NUL, together at most 4096 bytes; not trimmed.
Result<SaslCredentials, ProfileError> validate_sasl_credentials(std::string username,
                                                                SecretBuffer password);

// 32 two-digit hexadecimal groups joined by ":" (95 bytes), in either case.
bool is_sha256_fingerprint(std::string_view text);

// A path-and-query of 1 to 2048 bytes that starts with "/", holds no "#" and
// nothing a URI cannot carry there; characters beyond ASCII are allowed.
bool validate_websocket_path(std::string_view path);

// One trimmed, non-empty autojoin line: one channel name, without a key.
bool is_channel_list_line(std::string_view line);

// One trimmed, non-empty on-connect line: a slash command on one line.
bool is_on_connect_line(std::string_view line);

}  // namespace vorn
