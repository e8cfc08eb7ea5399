// Framing by the rules in line_framer.hpp: each step appends bytes up to the
// next LF but never past the line limit, so the line buffer is allocated once.
#include "core/net/line_framer.hpp"

#include <algorithm>
#include <utility>

#include "core/base/utf8.hpp"

namespace vorn {

LineFramer::LineFramer() {
    m_line.reserve(kMaxServerLineBytes);
}

std::optional<Result<ServerLine, IoError>> LineFramer::next(std::string_view& input) {
    while (!input.empty()) {
        const std::size_t room = kMaxServerLineBytes - m_line.size();
        const std::size_t newline = input.find('\n');
        const std::size_t wanted = newline == std::string_view::npos ? input.size() : newline + 1;
        const std::size_t take = std::min(wanted, room);
        m_line.append(input.substr(0, take));
        input.remove_prefix(take);

        if (m_line.back() == '\n') {
            if (m_overlong) {
                // The tail of a line that was already counted.
                m_overlong = false;
                m_line.clear();
                continue;
            }
            if (auto line = finish_line()) {
                return line;
            }
            continue;
        }
        if (m_line.size() >= kMaxServerLineBytes) {
            m_line.clear();
            if (!m_overlong) {
                m_overlong = true;
                ++m_discarded;
            }
        }
    }
    return std::nullopt;
}

std::optional<Result<ServerLine, IoError>> LineFramer::finish_line() {
    std::string_view body(m_line);
    body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
    }
    if (body.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
        m_line.clear();
        return Result<ServerLine, IoError>(fail(invalid_data(kInvalidFrameText)));
    }
    ServerLine line;
    line.text = utf8::repair(body);
    m_line.clear();
    auto parsed = parse_message_into(line.text, line.message);
    if (!parsed) {
        ++m_discarded;
        return std::nullopt;
    }
    line.skipped = std::exchange(m_discarded, 0);
    return Result<ServerLine, IoError>(std::move(line));
}

}  // namespace vorn
