// The session's side of a request from the command layer: check it against
// the session's state, write its text straight to the server (never through
// the paced queue), answer the requester and, when the server will not echo
// the line, publish the local echo.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "core/base/result.hpp"
#include "core/session/running/session_context.hpp"
#include "core/session/session_error.hpp"
#include "core/session/session_request.hpp"

namespace vorn {

inline constexpr std::string_view kNotYetConnected = "The server has not finished connecting.";
inline constexpr std::string_view kMultilineRefused =
    "These lines cannot be sent as one message on this server.";
inline constexpr std::string_view kJoinBeforeSending =
    "Join this channel before sending a message.";
inline constexpr std::string_view kCouldNotSend = "Could not send to the server.";

// Handles one request; fails only when the session must end (a failed write
// or a closed event channel).
boost::asio::awaitable<Result<void, SessionError>> handle_request(SessionContext& session,
                                                                  SessionRequest request);

}  // namespace vorn
