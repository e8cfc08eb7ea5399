// Starting a supervised connection, and the small operations the commands,
// the supervisor and the on-connect task use on it and on its current
// session.
//
// start_connection makes the first session attempt at once, so that a
// configuration the session refuses reaches the caller as an error text
// rather than as an event; then it spawns the supervisor, which owns the
// connection from there on.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/supervision/connection_handle.hpp"
#include "core/session/supervision/connection_params.hpp"

namespace vorn {

// Reads the profile (the strict-transport policy and the ignore list), so it
// runs where blocking is allowed. The supervisor and every session run on
// `worker`, where the caller puts the connection's journal too. Errors: "The
// local profile is unavailable.", a store error's display text, or the
// session start's refusal; nothing is started then.
Result<ConnectionHandle, std::string> start_connection(
    Runtime& runtime, const asio::any_io_executor& worker, ConnectionParams params,
    ReconnectPolicy policy, OnConnectSettings extras, ConnectionTiming timing = {});
// The same on the caller's worker, or on the next worker in turn when the
// caller is none.
Result<ConnectionHandle, std::string> start_connection(Runtime& runtime, ConnectionParams params,
                                                       ReconnectPolicy policy,
                                                       OnConnectSettings extras,
                                                       ConnectionTiming timing = {});

// Asks the supervisor to end the connection. Does nothing once it has ended.
void stop_connection(const ConnectionHandle& handle);

// A copy of the running attempt's handle; none between attempts and after
// the end.
std::optional<SessionHandle> current_session(const ConnectionHandle& handle);

// Completes once the session has ended (at once when it already has).
asio::awaitable<void> wait_session_closed(SessionHandle handle);

enum class DelayOutcome { elapsed, session_ended };

// Sleeps `duration` unless the session ends first.
asio::awaitable<DelayOutcome> select_on_connect_delay(SessionHandle& handle,
                                                      SteadyClock::duration duration);

}  // namespace vorn
