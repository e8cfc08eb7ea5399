// Numeric replies: each code with a handler of its own goes there; the rest
// fall back to reporting error numerics as `serverError` and WHOIS replies
// as `whois`, and everything else is dropped.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/session/lines/server_line.hpp"

namespace vorn {

inline constexpr std::string_view kNotOnChannel = "The server says you are not on this channel.";

// The fixed reason of a join refusal (403, 405, 471, 473, 474, 475, 476).
std::optional<std::string_view> join_failure_reason(std::uint16_t code);

// The code of a numeric command ("001" gives 1), or none.
std::optional<std::uint16_t> numeric_code(std::string_view command);

boost::asio::awaitable<LineOutcome> handle_numeric(SessionContext& session, std::uint16_t code,
                                                   const Message& message, const LineContext& line);

}  // namespace vorn
