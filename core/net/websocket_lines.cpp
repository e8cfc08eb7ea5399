// Line and message mapping (see websocket_lines.hpp).
#include "core/net/websocket_lines.hpp"

#include "core/base/utf8.hpp"

namespace vorn {

std::string_view without_line_end(std::string_view line) {
    // npos means the line is empty or holds nothing but line ends.
    const auto last = line.find_last_not_of("\r\n");
    return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

std::string message_for_line(std::string_view line, WebSocketMode mode) {
    const std::string_view bare = without_line_end(line);
    return mode == WebSocketMode::Binary ? std::string(bare) : utf8::repair(bare);
}

void append_message_as_lines(std::string& out, std::string_view message) {
    out.append(message);
    // So "a" becomes "a\r\n", "a\n" stays as it is, and an empty message becomes a blank line.
    // Line feeds inside a message are kept, so one message can yield several lines.
    if (message.empty() || message.back() != '\n') {
        out.append("\r\n");
    }
}

}  // namespace vorn
