// LineFramer: cuts the bytes a server sends into IRC lines and parses them.
//
// A line ends at LF, with or without a CR before it. The longest line taken
// is 8704 bytes including its CR LF (512 bytes of IRC line plus 8192 of
// message tags, as IRCv3 allows); anything longer is dropped whole however
// long it grows, so one line never holds more than that in memory. Dropped
// lines (too long, or not a valid IRC line, the empty line included) are
// counted and the count travels with the next good line, for the session to
// report. A CR or NUL inside a line is no line at all: the stream is broken
// and reading ends. Invalid UTF-8 is replaced, never refused.
//
// The framer holds no I/O: the line reader feeds it what the transport gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/message.hpp"
#include "core/net/stream_errors.hpp"

namespace vorn {

// The longest server line taken, including its LF.
inline constexpr std::size_t kMaxServerLineBytes = 8704;

// One good line from the server.
struct ServerLine {
    std::string text;  // UTF-8 (invalid bytes replaced), without CR LF
    Message message;
    std::uint32_t skipped = 0;  // lines dropped since the previous good line

    friend bool operator==(const ServerLine&, const ServerLine&) = default;
};

class LineFramer {
public:
    // `max_line_bytes` is the longest line taken, including its LF. Servers
    // always get kMaxServerLineBytes; a shorter limit lets a fuzzer reach the
    // over-long path with inputs of a few hundred bytes.
    explicit LineFramer(std::size_t max_line_bytes = kMaxServerLineBytes);

    // Takes bytes from the front of `input` until a line is complete and
    // gives it; nothing once `input` is used up (a partial line is kept for
    // the next call). A CR or NUL inside a line gives the invalid-data error
    // "invalid IRC frame contents"; the stream is unusable after it.
    std::optional<Result<ServerLine, IoError>> next(std::string_view& input);

    // Lines dropped and not yet handed out with a good line.
    std::uint32_t discarded() const { return m_discarded; }

private:
    // `body` is the line without its LF.
    std::optional<Result<ServerLine, IoError>> finish_line(std::string_view body);

    std::size_t m_max_line_bytes;
    std::string m_line;  // the start of a line cut by the end of a read
    bool m_overlong = false;
    std::uint32_t m_discarded = 0;
};

}  // namespace vorn
