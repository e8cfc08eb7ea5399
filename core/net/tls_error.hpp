// A failure of the TLS library while setting up or running a handshake, by
// the library's own description. It reaches the user only inside the
// session's generic sentence, so it is a short phrase, not a sentence.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

struct TlsError {
    std::string message;

    std::string_view text() const { return message; }
    friend bool operator==(const TlsError&, const TlsError&) = default;
};

// The oldest error on OpenSSL's queue of this thread, which is then emptied,
// or `fallback` when the queue held none.
TlsError take_library_error(std::string_view fallback);

}  // namespace vorn
