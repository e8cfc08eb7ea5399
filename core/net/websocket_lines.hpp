// How IRC lines and WebSocket messages map onto each other: one line per
// message, without its line end on the way out; on the way in, a message
// gets "\r\n" unless it already ends with a line feed, so the session's line
// reader sees the same byte stream as on TCP.
#pragma once

#include <string>
#include <string_view>

#include "core/net/websocket_request.hpp"

namespace vorn {

// The line without any trailing CR and LF (any mix, any number).
std::string_view without_line_end(std::string_view line);

// The message payload for one line: its bytes in binary mode, in text mode the
// bytes as UTF-8 with each ill-formed sequence replaced by U+FFFD.
std::string message_for_line(std::string_view line, WebSocketMode mode);

// Appends a received message to `out` as the session will read it.
void append_message_as_lines(std::string& out, std::string_view message);

}  // namespace vorn
