// The session's chat-history catch-up on the wire: at the end of the message
// of the day it asks which conversations have history (and, on a bouncer,
// for the list of networks), at every own join it asks for the channel's
// missed lines, and each history batch that ends, each refused request and
// each list of conversations moves the catch-up on. The profile is asked on
// the blocking pool and the session waits for the answer; a lookup that
// fails counts as one that says to ask for nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/irc/message.hpp"
#include "core/session/history/batch_tables.hpp"
#include "core/session/lines/server_line.hpp"

namespace vorn {

inline constexpr std::string_view kListNetworksLine = "BOUNCER LISTNETWORKS\r\n";

// What a line does to the catch-up before its own handling: the end of the
// message of the day (376 or 422) and a refused CHATHISTORY request.
boost::asio::awaitable<LineOutcome> catch_up_before_dispatch(SessionContext& session,
                                                             const Message& message);

// After the server confirmed our join of `channel`.
boost::asio::awaitable<LineOutcome> catch_up_channel(SessionContext& session,
                                                     const std::string& channel);

// The conversations of a targets batch that just closed.
boost::asio::awaitable<LineOutcome> catch_up_targets(SessionContext& session,
                                                     std::vector<HistoryTarget> targets);

// A history batch that just closed.
boost::asio::awaitable<LineOutcome> catch_up_batch_ended(SessionContext& session,
                                                         const HistoryBatch& batch);

}  // namespace vorn
