// How command bodies reach running servers through `Sessions`: the current
// session of a server, and whether a server is running at all.
#pragma once

#include <cstdint>

#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/session/session_handle.hpp"

namespace vorn {

inline constexpr std::string_view kServerNotConnected = "Server is not connected.";

using SessionMap = std::unordered_map<std::int64_t, RunningConnection>;

// A copy of the server's current session handle, taken while `Sessions` is
// held. "Connections are unavailable." when its lock is broken; "Server is
// not connected." without an entry or between two session attempts. Never
// suspends the caller.
Result<SessionHandle> session_handle(Sessions& sessions, std::int64_t server_id);

// A copy of the server's connection handles (its current-session slot,
// shutdown signal, channel keys and stop flag), with the same sentences as
// session_handle for a broken lock or a missing entry. The caller looks into
// the slot after `Sessions` is released.
Result<ConnectionHandle> connection_handle(Sessions& sessions, std::int64_t server_id);

// With `Sessions` held by the caller: whether the server has an entry whose
// state is anything but disconnected (connecting and reconnecting count).
bool session_is_active(const SessionMap& sessions, std::int64_t server_id);

}  // namespace vorn
