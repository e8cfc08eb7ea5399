// The welcome, the server's version, our operator status and refused
// nicknames. A server may welcome us only after registration handed over to
// the loop, and before that a refused nickname is answered with the next
// backup nickname.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/lines/server_line.hpp"

namespace vorn {

inline constexpr std::string_view kNicknameRejected = "The server rejected that nickname.";
inline constexpr std::string_view kNicknameInUse = "That nickname is already in use.";
inline constexpr std::string_view kNicknameCollision = "The server reported a nickname collision.";

// The welcome (numeric 001) with its parameters and server time: the
// session counts as registered, takes the nickname the server gave and
// announces `connected`, then the bound bouncer network, then a nickname
// other than the one it held.
boost::asio::awaitable<LineOutcome> run_welcome_sequence(
    SessionContext& session, const std::vector<std::string>& params,
    std::optional<std::int64_t> server_time = std::nullopt);

// 004: the server's version text.
boost::asio::awaitable<LineOutcome> handle_server_version(SessionContext& session,
                                                          const Message& message);
// 221 (our user modes) and 381 (we became an operator).
boost::asio::awaitable<LineOutcome> handle_user_modes(SessionContext& session,
                                                      const Message& message);
boost::asio::awaitable<LineOutcome> handle_now_oper(SessionContext& session);
// 432, 433 and 436.
boost::asio::awaitable<LineOutcome> handle_nickname_error(SessionContext& session,
                                                          std::uint16_t code,
                                                          const Message& message);

}  // namespace vorn
