// Who is in which channel and what is known about each person: JOIN (with
// extended-join), PART, KICK, QUIT, NICK, AWAY, ACCOUNT, CHGHOST and SETNAME.
// Each keeps the session's name tables in step and publishes member events;
// the full member lists are the journal's, built from these events.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "core/session/lines/server_line.hpp"

namespace vorn {

// "Your real name is now {}".
std::string real_name_changed_text(std::string_view realname);

// Drops a channel we left or were kicked from from every per-channel table.
void forget_joined_channel(SessionContext& session, std::string_view channel);

boost::asio::awaitable<LineOutcome> handle_join(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_part(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_kick(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_quit(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_nick(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_away(SessionContext& session, const Message& message,
                                                const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_account(SessionContext& session, const Message& message,
                                                   const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_chghost(SessionContext& session, const Message& message,
                                                   const LineContext& line);
boost::asio::awaitable<LineOutcome> handle_setname(SessionContext& session, const Message& message,
                                                   const LineContext& line);

}  // namespace vorn
