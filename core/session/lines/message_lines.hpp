// Messages from the server: PRIVMSG and NOTICE (with CTCP requests, their
// limited automatic answers and CTCP replies), typing notifications,
// redactions, read markers, PING and ERROR.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session/lines/server_line.hpp"

namespace vorn {

// At most this many automatic CTCP answers per window, whatever the number of
// requests; every request is still shown.
inline constexpr std::uint8_t kCtcpAnswersPerWindow = 3;
inline constexpr std::chrono::seconds kCtcpWindow{10};

// A repeated typing state from the same sender for the same target passes
// again only after this long.
inline constexpr std::chrono::seconds kTypingRepeatAfter{2};
// Past this many remembered typing notifications the stale ones are dropped.
inline constexpr std::size_t kTypingSeenLimit = 1000;
inline constexpr std::chrono::seconds kTypingStaleAfter{30};

// "← {sender}: {command and arguments}": how a CTCP request or reply shows.
std::string ctcp_shown_text(std::string_view sender, std::string_view command_and_args);

// The answer line "NOTICE {nickname} :\x01{body}\x01\r\n", or none when it
// would pass 512 bytes or the body holds NUL, CR or LF.
std::optional<std::string> ctcp_answer_line(std::string_view nickname, std::string_view body);

boost::asio::awaitable<LineOutcome> handle_privmsg(SessionContext& session, const Message& message,
                                                   const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_notice(SessionContext& session, const Message& message,
                                                  const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_tagmsg(SessionContext& session, const Message& message,
                                                  const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_redact(SessionContext& session, const Message& message,
                                                  const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_markread(SessionContext& session,
                                                    const Message& message);
boost::asio::awaitable<LineOutcome> handle_ping(SessionContext& session, const Message& message);
// Always fails: the server ends the connection.
LineOutcome handle_error(const Message& message);

}  // namespace vorn
