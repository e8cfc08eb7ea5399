// How reading or writing a connection's byte stream can fail, as values the
// session tells apart: the server ended the stream (ConnectionEnded, shown to
// the user as such), or an I/O error, either from the transport itself or
// raised by vorn when bytes on the wire are unusable (invalid data coming in,
// invalid input going out). An I/O error reaches the user only through its
// short text inside the session's own sentence, so the texts are plain
// library-style phrases rather than sentences.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace vorn {

// The server ended the stream (the end of a read).
struct ConnectionEnded {
    static constexpr std::string_view kText = "The server closed the connection.";

    std::string_view text() const { return kText; }
    friend bool operator==(const ConnectionEnded&, const ConnectionEnded&) = default;
};

enum class IoErrorKind {
    Transport,     // the stream's own read or write failed
    InvalidData,   // what the server sent cannot be used
    InvalidInput,  // what vorn was about to send cannot be sent
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Transport;
    std::string message;

    std::string_view text() const { return message; }
    friend bool operator==(const IoError&, const IoError&) = default;
};

// A server line holding CR or NUL before its end.
inline constexpr std::string_view kInvalidFrameText = "invalid IRC frame contents";

IoError transport_error(const boost::system::error_code& code);
IoError invalid_data(std::string_view text);
IoError invalid_input(std::string_view text);

// What ends reading a stream.
using StreamError = std::variant<ConnectionEnded, IoError>;

std::string_view stream_error_text(const StreamError& error);

}  // namespace vorn
