// MODE and TOPIC: our own operator status from user mode changes; for a
// channel, the change as a line, member status changes, list changes (bans,
// exceptions, invitations) and the channel's resulting mode set.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/session/lines/server_line.hpp"

namespace vorn {

// Sets the operator flag and reports it when it changes.
boost::asio::awaitable<LineOutcome> set_oper(SessionContext& session, bool oper);

boost::asio::awaitable<LineOutcome> handle_mode(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_topic(SessionContext& session, const Message& message);

}  // namespace vorn
