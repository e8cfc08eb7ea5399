// BATCH, BOUNCER and FAIL lines that reach the dispatch: the batches the
// session reads open and close here (a bouncer's network list is reported
// when its batch ends, a history or targets batch moves the history
// catch-up on), the bouncer's network notifications and answers to our
// network requests become events, and the standard failure replies the user
// should see become system lines.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/irc/message.hpp"
#include "core/session/lines/server_line.hpp"

namespace vorn {

boost::asio::awaitable<LineOutcome> handle_batch(SessionContext& session, const Message& message);
boost::asio::awaitable<LineOutcome> handle_bouncer(SessionContext& session, const Message& message);
boost::asio::awaitable<LineOutcome> handle_fail(SessionContext& session, const Message& message);

}  // namespace vorn
