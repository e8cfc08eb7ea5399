// What the session does with one parsed server line: the preparation every
// line goes through (the batches that collect it, its source, server time,
// message id, the bot tag, the ignore list, whether it is history played
// back, what it means to the history catch-up), then the one dispatch to the
// handlers of its family: messages, membership, modes and topics, batches
// and bouncer notifications, and numeric replies.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/message.hpp"
#include "core/session/running/session_context.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

// A live line whose server time is older than this (and no welcome time is
// known to compare with) is history played back.
inline constexpr std::chrono::milliseconds kReplayedAfter{60000};

// `raw` is the line as received, for handlers that need its parameters
// exactly as sent.
boost::asio::awaitable<Result<void, SessionError>> dispatch_server_message(SessionContext& session,
                                                                           const Message& message,
                                                                           std::string_view raw);

}  // namespace vorn
