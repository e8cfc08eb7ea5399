// start_session: checks a connection's configuration once more, refuses
// secrets over an unencrypted connection, creates the channels and shared
// records of a new session attempt, spawns its task and returns at once with
// the handle and the receiving end of the session's event channel. Nothing
// touches the network here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/attempt/connection_config.hpp"
#include "core/session/session_handle.hpp"

namespace vorn {

inline constexpr std::string_view kPasswordNeedsTls =
    "A server password requires a secure TLS connection.";
inline constexpr std::string_view kExternalNeedsTls =
    "SASL EXTERNAL requires a secure TLS connection.";
inline constexpr std::string_view kPlainNeedsTls = "SASL PLAIN requires a secure TLS connection.";
inline constexpr std::string_view kInvalidAddressOrNickname = "Invalid server address or nickname.";
inline constexpr std::string_view kInvalidWebSocketPath =
    "Enter a WebSocket path starting with /, without spaces.";
inline constexpr std::string_view kInvalidBouncerNetwork = "Invalid bouncer network.";
inline constexpr std::string_view kInvalidNames = "Invalid username, real name or backup nickname.";

struct StartedSession {
    SessionHandle handle;
    Receiver<SessionEvent> events;
};

// The first refusal of the configuration with these secrets, if any.
std::optional<std::string_view> check_session_config(const ConnectionConfig& config,
                                                     bool has_server_password,
                                                     const SaslMethod& sasl);

// Runs the session on `strand`, with the runtime's blocking pool for
// blocking work. A refusal drops (and so wipes) the secrets.
Result<StartedSession, std::string> start_session(Runtime& runtime, Strand strand,
                                                  ConnectionConfig config,
                                                  std::optional<SecretBuffer> server_password,
                                                  SaslChoice sasl);
// The same on the caller's worker, or on the next worker in turn when the
// caller is none.
Result<StartedSession, std::string> start_session(Runtime& runtime, ConnectionConfig config,
                                                  std::optional<SecretBuffer> server_password,
                                                  SaslChoice sasl);

}  // namespace vorn
