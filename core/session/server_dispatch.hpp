// What the session does with one parsed server line. This is the one place
// server messages enter the session's handlers; it answers PING, takes the
// welcome, ends on ERROR, follows our own joins and departures for the
// automatic queries, and publishes channel messages.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/irc/message.hpp"
#include "core/session/session_context.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

// The welcome (numeric 001) with its parameters: the session counts as
// registered, takes the nickname the server gave and announces `connected`,
// then the bound bouncer network, then a nickname other than the one it
// asked for.
boost::asio::awaitable<Result<void, SessionError>> run_welcome_sequence(
    SessionContext& session, const std::vector<std::string>& params);

boost::asio::awaitable<Result<void, SessionError>> dispatch_server_message(SessionContext& session,
                                                                           const Message& message);

}  // namespace vorn
