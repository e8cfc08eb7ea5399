// The command layer's way into a running session: each operation builds one
// SessionRequest, puts it on the handle's request channel (waiting while 64
// are queued), and waits for the session's answer. A session that has ended,
// before or after taking the request, answers "The server is disconnected.".
//
// Lines that could smuggle a second command are refused here: nothing
// holding NUL, CR or LF goes on the channel through these operations; the
// requests that carry several lines by design have builders of their own.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/session/session_handle.hpp"
#include "core/session/session_request.hpp"

namespace vorn {

// The longest line a request may write, without its CR LF.
inline constexpr std::size_t kMaxRequestLineBytes = 510;

inline constexpr std::string_view kMessageTooLong = "Message is too long for this server.";
inline constexpr std::string_view kEnterOneLine = "Enter one line to send to the server.";
inline constexpr std::string_view kEnterChannelName = "Enter a valid channel name.";
inline constexpr std::string_view kEnterChannelKey =
    "Enter a channel key without spaces or commas.";

// The capabilities that requests of the command layer need, with the
// refusal the session answers where the server did not acknowledge them.
inline constexpr std::string_view kSetnameCapability = "setname";
inline constexpr std::string_view kSetnameRefusal =
    "This server does not support changing the real name.";
inline constexpr std::string_view kReadMarkerCapability = "draft/read-marker";
inline constexpr std::string_view kReadMarkerRefusal = "This server does not keep read markers.";
inline constexpr std::string_view kBouncerRefusal = "This server does not manage networks.";

// Puts a built request on the channel and waits for its answer.
boost::asio::awaitable<RequestAnswer> send_request(SessionHandle& handle, SessionRequest request);

// One line, at most 510 bytes; with a joined channel the session refuses it
// unless we are in that channel, and shows the local echo unless the server
// will echo the line itself.
boost::asio::awaitable<RequestAnswer> send_line(SessionHandle& handle, SecretBuffer line,
                                                std::optional<std::string> joined_channel,
                                                std::optional<LocalEcho> local_echo,
                                                bool echo_wanted);
// The same for a line that was built as plain text; the text is wiped as it
// is taken over.
boost::asio::awaitable<RequestAnswer> send_line(SessionHandle& handle, std::string line,
                                                std::optional<std::string> joined_channel,
                                                std::optional<LocalEcho> local_echo,
                                                bool echo_wanted);

// One line that needs an acknowledged capability; no length limit.
boost::asio::awaitable<Result<void, std::string>> request_connection(SessionHandle& handle,
                                                                     std::string line,
                                                                     std::string_view capability,
                                                                     std::string_view refusal);

// A BOUNCER line, on a bouncer that manages networks.
boost::asio::awaitable<Result<void, std::string>> send_bouncer_line(SessionHandle& handle,
                                                                    std::string line);

// A line exactly as the user typed it.
boost::asio::awaitable<Result<void, std::string>> send_raw_line(SessionHandle& handle,
                                                                std::string_view line);

// "JOIN {channel}", or "JOIN {channel} {key}" with a key.
boost::asio::awaitable<Result<void, std::string>> send_join(SessionHandle& handle,
                                                            std::string_view channel,
                                                            std::string_view key);

// A channel or nickname that a typing notification or a message may name:
// one token, not starting with ":" and without ",".
bool is_message_target(std::string_view target);

}  // namespace vorn
