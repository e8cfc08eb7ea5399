// Sending text to a channel or a nickname on a running server: a message, a
// message of several lines as one batch, a notice, a CTCP request.
//
// Each command first finds the server's current session, so a server that
// is not running answers "Server is not connected." whatever the arguments;
// the two message commands then need the open profile, where they keep the
// copy of what was sent unless the server will echo it back. Notices and
// CTCP requests keep no copy: the session shows them as a local echo.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/reply_records.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kEnterNotice = "Enter one target and the text of the notice.";
inline constexpr std::string_view kEnterCtcp = "Enter a valid target, CTCP command and parameters.";

asio::awaitable<Result<SentMessage>> send_message(std::int64_t id, std::string target,
                                                  std::string text, Sessions& sessions,
                                                  Profile& profile, Runtime& runtime);

// None when the lines cannot go out as one message on this server.
asio::awaitable<Result<std::optional<SentMessage>>> send_multiline(
    std::int64_t id, std::string target, std::vector<std::string> lines, Sessions& sessions,
    Profile& profile, Runtime& runtime);

asio::awaitable<Result<void>> send_notice(std::int64_t id, std::string target, std::string text,
                                          Sessions& sessions);

// An empty `params` sends the command alone, except PING, which then carries
// the current time in milliseconds.
asio::awaitable<Result<void>> send_ctcp(std::int64_t id, std::string target, std::string command,
                                        std::string params, Sessions& sessions);

}  // namespace vorn
