// The commands that act on a running server's session besides sending
// messages: joining and leaving channels, the nickname and real name, topics,
// modes, kicks, WHOIS and raw lines.
//
// Each finds the server's current session first (so a stopped server always
// answers "Server is not connected."), then checks its arguments, formats
// exactly one line and waits for the session to write it. What the server
// answers arrives later as session events, never as the command's reply.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kEnterChannelAndLeaveMessage =
    "Enter a valid channel and leave message.";
inline constexpr std::string_view kEnterOneNickname = "Enter one valid nickname.";
inline constexpr std::string_view kEnterRealName = "Enter a real name on one line.";
inline constexpr std::string_view kEnterChannelAndTopic = "Enter a valid channel and topic.";
inline constexpr std::string_view kEnterTargetAndMode = "Enter a valid target and mode change.";
inline constexpr std::string_view kEnterKickArguments =
    "Enter a valid channel, nickname and reason.";

// Records the channel's key as a pending join before the JOIN goes out, so
// that a reconnect can rejoin with it once the server confirmed the join;
// the record is dropped again when the command fails.
asio::awaitable<Result<void>> join_channel(std::int64_t id, std::string channel, std::string key,
                                           Sessions& sessions);
asio::awaitable<Result<void>> part_channel(std::int64_t id, std::string channel, std::string reason,
                                           Sessions& sessions);
asio::awaitable<Result<void>> change_nickname(std::int64_t id, std::string nickname,
                                              Sessions& sessions);
// Only on servers that acknowledged "setname"; never length-checked.
asio::awaitable<Result<void>> set_realname(std::int64_t id, std::string realname,
                                           Sessions& sessions);
// No topic asks the server for the current one; an empty one clears it.
asio::awaitable<Result<void>> set_topic(std::int64_t id, std::string channel,
                                        std::optional<std::string> topic, Sessions& sessions);
asio::awaitable<Result<void>> set_mode(std::int64_t id, std::string target, std::string change,
                                       Sessions& sessions);
asio::awaitable<Result<void>> kick_member(std::int64_t id, std::string channel,
                                          std::string nickname, std::string reason,
                                          Sessions& sessions);
asio::awaitable<Result<void>> whois(std::int64_t id, std::string nickname, Sessions& sessions);
// The line goes out exactly as typed.
asio::awaitable<Result<void>> send_raw(std::int64_t id, std::string line, Sessions& sessions);

}  // namespace vorn
