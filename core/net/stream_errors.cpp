// Builders and texts of the stream errors.
#include "core/net/stream_errors.hpp"

namespace vorn {

// Builds I/O errors that own a copy of their text, and reads the text of any stream error.
IoError transport_error(const boost::system::error_code& code) {
    return IoError{IoErrorKind::Transport, code.message()};
}

IoError invalid_data(std::string_view text) {
    return IoError{IoErrorKind::InvalidData, std::string(text)};
}

IoError invalid_input(std::string_view text) {
    return IoError{IoErrorKind::InvalidInput, std::string(text)};
}

std::string_view stream_error_text(const StreamError& error) {
    // For an IoError the view points into error, so it must not outlive it.
    return std::visit([](const auto& e) { return e.text(); }, error);
}

}  // namespace vorn
