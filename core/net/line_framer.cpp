// Framing by the rules in line_framer.hpp. A line that arrives whole in one
// read is taken straight from the input; only the tail of a read, a line cut
// by the read's end, is copied into the line buffer to wait for the rest. The
// buffer never holds more than the line limit, so it is allocated once. Each
// line is scanned once for its end (memchr) and once for the bytes no line
// may hold, and copied once into the line handed out, through the UTF-8
// repair only when it is not valid UTF-8 already.
#include "core/net/line_framer.hpp"

#include <utility>

#include "core/base/utf8.hpp"
#include "core/irc/line_scan.hpp"

namespace vorn {

LineFramer::LineFramer(std::size_t max_line_bytes) : m_max_line_bytes(max_line_bytes) {
    m_line.reserve(m_max_line_bytes);
}

std::optional<Result<ServerLine, IoError>> LineFramer::next(std::string_view& input) {
    while (!input.empty()) {
        const std::size_t newline = input.find('\n');
        const bool complete = newline != std::string_view::npos;
        const std::size_t wanted = complete ? newline + 1 : input.size();
        if (m_overlong) {
            // The tail of a line that was already counted.
            input.remove_prefix(wanted);
            m_overlong = !complete;
            continue;
        }
        // Without its LF a line at the limit can only grow past it.
        const std::size_t total = m_line.size() + wanted;
        if (complete ? total > m_max_line_bytes : total >= m_max_line_bytes) {
            m_line.clear();
            ++m_discarded;
            input.remove_prefix(wanted);
            m_overlong = !complete;
            continue;
        }
        if (!complete) {
            m_line.append(input);
            input = {};
            break;
        }
        std::string_view body = input.substr(0, newline);
        if (!m_line.empty()) {
            m_line.append(body);
            body = m_line;
        }
        input.remove_prefix(wanted);
        auto line = finish_line(body);
        m_line.clear();
        if (line) {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<Result<ServerLine, IoError>> LineFramer::finish_line(std::string_view body) {
    if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
    }
    // The body holds no LF, so this finds a CR or NUL inside the line.
    if (line_scan::holds_forbidden_byte(body)) {
        return Result<ServerLine, IoError>(fail(invalid_data(kInvalidFrameText)));
    }
    ServerLine line;
    if (utf8::is_valid(body)) {
        line.text.assign(body);
    } else {
        line.text = utf8::repair(body);
    }
    if (!parse_message_into(line.text, line.message)) {
        ++m_discarded;
        return std::nullopt;
    }
    line.skipped = std::exchange(m_discarded, 0);
    return Result<ServerLine, IoError>(std::move(line));
}

}  // namespace vorn
