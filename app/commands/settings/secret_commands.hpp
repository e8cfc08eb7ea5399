// The saved secrets of a server as the interface sees them: which sign-in
// secrets are saved, and saving or forgetting each kind.
//
// Each command runs as a task: it makes its profile look-ups itself, then
// hands the credential-store work and the secret (moved, never copied) to one
// blocking task. Secrets that would reach the server in the clear are saved
// only for servers that use TLS; a deletion must be confirmed. Every buffer
// that held a secret is wiped on every path.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/forms/reply_records.hpp"
#include "app/forms/secret_inputs.hpp"
#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kServerPasswordNeedsTls =
    "A server password requires a secure TLS connection.";
inline constexpr std::string_view kSaslNeedsTls = "SASL PLAIN requires a secure TLS connection.";
inline constexpr std::string_view kNickservNeedsTls =
    "A NickServ password is sent only over a secure TLS connection.";

inline constexpr std::string_view kConfirmServerPasswordRemoval =
    "Confirm before removing the saved server password.";
inline constexpr std::string_view kConfirmSaslRemoval =
    "Confirm before removing saved credentials.";
inline constexpr std::string_view kConfirmNickservRemoval =
    "Confirm before removing the saved NickServ password.";
inline constexpr std::string_view kConfirmProxyPasswordRemoval =
    "Confirm before removing the saved proxy password.";

// What the connect dialog may offer for the server, or for a bouncer network
// its bouncer. A server without TLS reports nothing saved, from the profile
// alone.
asio::awaitable<Result<SavedSignIn>> saved_sign_in(std::int64_t id, const Profile& profile,
                                                   Runtime& runtime);

asio::awaitable<Result<void>> save_server_password(std::int64_t id, PasswordInput input,
                                                   const Profile& profile, Runtime& runtime);
asio::awaitable<Result<void>> save_sasl_credentials(std::int64_t id, SaslInput auth,
                                                    const Profile& profile, Runtime& runtime);
asio::awaitable<Result<void>> save_nickserv_password(std::int64_t id, PasswordInput input,
                                                     const Profile& profile, Runtime& runtime);
// No id: the global proxy's password.
asio::awaitable<Result<void>> save_proxy_password(std::optional<std::int64_t> id,
                                                  PasswordInput input, const Profile& profile,
                                                  Runtime& runtime);

asio::awaitable<Result<void>> delete_server_password(std::int64_t id, bool confirmed,
                                                     const Profile& profile, Runtime& runtime);
asio::awaitable<Result<void>> delete_sasl_credentials(std::int64_t id, bool confirmed,
                                                      const Profile& profile, Runtime& runtime);
asio::awaitable<Result<void>> delete_nickserv_password(std::int64_t id, bool confirmed,
                                                       const Profile& profile, Runtime& runtime);
// No id: the global proxy's password, without touching the profile.
asio::awaitable<Result<void>> delete_proxy_password(std::optional<std::int64_t> id, bool confirmed,
                                                    const Profile& profile, Runtime& runtime);

}  // namespace vorn
