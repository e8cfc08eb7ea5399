// The replies that describe channels and their members: NAMES, WHO, topics,
// channel modes, ban/exception/invitation lists and the channel listing.
// Bursts of rows are collected in the session's tables, each bounded against
// a hostile server, and reported once at their end reply.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/irc/member_bounds.hpp"
#include "core/session/lines/server_line.hpp"

namespace vorn {

inline constexpr std::size_t kPendingNamesLimit = 100000;  // members per channel
inline constexpr std::size_t kWhoRowsLimit = 100000;
inline constexpr std::size_t kModeListLimit = 10000;  // entries per list
inline constexpr std::size_t kAwayCacheLimit = 100000;

// The members the session holds (listings still arriving and completed ones
// together), leaving out the completed list of `except_channel` (folded; the
// empty name leaves out nothing), which a listing that arrives for that
// channel replaces. Names beyond kSessionMemberLimit are dropped silently, as
// names beyond one listing's limit are.
std::size_t members_held(const SessionContext& session, std::string_view except_channel = {});

// 353 and 366.
boost::asio::awaitable<LineOutcome> handle_names_reply(SessionContext& session,
                                                       const Message& message);
boost::asio::awaitable<LineOutcome> handle_end_of_names(SessionContext& session,
                                                        const Message& message);
// 352 and 315.
boost::asio::awaitable<LineOutcome> handle_who_reply(SessionContext& session,
                                                     const Message& message);
boost::asio::awaitable<LineOutcome> handle_end_of_who(SessionContext& session,
                                                      const Message& message);
// 331 and 332.
boost::asio::awaitable<LineOutcome> handle_topic_reply(SessionContext& session, std::uint16_t code,
                                                       const Message& message);
// 324.
boost::asio::awaitable<LineOutcome> handle_channel_modes_reply(SessionContext& session,
                                                               const Message& message);
// 367/368 (b), 348/349 (e), 346/347 (I).
void handle_mode_list_entry(SessionContext& session, char32_t mode, const Message& message);
boost::asio::awaitable<LineOutcome> handle_end_of_mode_list(SessionContext& session, char32_t mode,
                                                            const Message& message);
// 321, 322 and 323 into the channel-list cache.
void handle_channel_listing(SessionContext& session, std::uint16_t code, const Message& message);

}  // namespace vorn
