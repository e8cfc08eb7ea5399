// How a session attempt can end with an error, and the one final event each
// ending becomes.
//
// The kinds the supervisor must tell apart keep their own type; everything
// else (a transport error, a time limit of a step, a TLS library failure, a
// failed blocking job, a closed event channel) is one kind carrying its
// short text, which the user sees inside a general sentence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/irc/session_event.hpp"
#include "core/net/proxy_error.hpp"
#include "core/net/registration_error.hpp"
#include "core/net/stream_errors.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/net/tls_client.hpp"
#include "core/net/tls_trust.hpp"
#include "core/net/websocket_request.hpp"

namespace vorn {

// A keepalive PING stayed unanswered.
struct PingTimeout {
    static constexpr std::string_view kText =
        "PING timeout. The server stopped responding; reconnect to continue.";
    std::string_view text() const { return kText; }
    friend bool operator==(const PingTimeout&, const PingTimeout&) = default;
};

// The server's ERROR message, with its closing text.
struct ServerClosed {
    std::string closing_text;

    std::string text() const;
    friend bool operator==(const ServerClosed&, const ServerClosed&) = default;
};

// Any other failure, by its short text.
struct OtherSessionError {
    std::string message;

    std::string_view text() const { return message; }
    friend bool operator==(const OtherSessionError&, const OtherSessionError&) = default;
};

using SessionError =
    std::variant<RegistrationError, CertificateRejected, StrictCertificateRejected, ProxyError,
                 WebSocketError, PingTimeout, ServerClosed, ConnectionEnded, OtherSessionError>;

std::string session_error_text(const SessionError& error);

// Conversions from the failures of the pieces the session calls.
SessionError session_error_from(StreamError error);
SessionError session_error_from(IoError error);
SessionError session_error_from(const TcpConnectError& error);
SessionError session_error_from(const TlsConnectError& error);
SessionError session_error_from(const WebSocketFailure& failure);
SessionError session_error_from(RegistrationFailure failure);
SessionError session_error_from(Elapsed elapsed);

// The sentence around a failure of no kind of its own.
std::string connection_failed_text(std::string_view detail);

inline constexpr std::string_view kDisconnectedReason = "Disconnected.";

// The final event of an attempt: nothing (cancelled or ended without error)
// and the failures retrying will not cure give `disconnected`, the rest
// `connectionLost`.
SessionEvent final_event(const std::optional<SessionError>& outcome);

}  // namespace vorn
