// run_session: one session attempt from a validated configuration to the
// end of its main loop. The run-up opens the transport (TCP directly or
// through the proxy, then TLS, then WebSocket, each under its time limit),
// registers, follows a server's demand for a secure connection once, records
// a secure-transport policy learnt over a verified connection, sets up the
// session state and announces the welcome when registration already saw it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>

#include "core/base/poisoning_lock.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/session/attempt/connection_config.hpp"
#include "core/session/running/session_context.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

// A policy the session stored, for the session task to store once more when
// the session has ended.
struct PendingPolicy {
    std::uint16_t port = 0;
    std::uint64_t duration_seconds = 0;

    friend bool operator==(const PendingPolicy&, const PendingPolicy&) = default;
};

inline constexpr const char* kPendingPolicyLockPoisoned = "pending policy lock poisoned";

using PendingPolicySlot = PoisoningLock<std::optional<PendingPolicy>>;

// "The server requires a secure connection. Reconnecting securely on port {}."
std::string sts_upgrade_text(std::uint16_t port);

// The network a bouncer username names ("user/network@client"), if any.
std::optional<std::string> bound_network_of(std::string_view username);

boost::asio::awaitable<Result<void, SessionError>> run_session(
    ConnectionConfig config, std::optional<SecretBuffer> server_password, SaslChoice sasl,
    SessionLinks links, boost::asio::any_io_executor blocking_pool, PendingPolicySlot& pending);

}  // namespace vorn
