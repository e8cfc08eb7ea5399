// The session's main loop: one turn takes exactly one ready source (a paced
// query, the WHO refresh, the keepalive, the wake-up, the welcome deadline, a
// request, or a server line), handles it completely and starts over. Which
// ready source goes first is drawn at random each turn, so none starves
// another, and the sources that lose keep what they had.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/base/result.hpp"
#include "core/net/line_framer.hpp"
#include "core/session/running/session_context.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

inline constexpr std::string_view kSkippedLineText =
    "A line from the server was too long or malformed and was skipped.";

// Runs until the session ends: success when every request sender is gone,
// otherwise the error that ended it.
boost::asio::awaitable<Result<void, SessionError>> run_main_loop(SessionContext& session);

// One server line: its skipped-line reports, the keepalive bookkeeping, then
// the dispatch.
boost::asio::awaitable<Result<void, SessionError>> handle_server_line(SessionContext& session,
                                                                      const ServerLine& line);

}  // namespace vorn
