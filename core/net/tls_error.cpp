/*
 * Takes one failure off OpenSSL's error queue and empties the rest, so a later call cannot pick up
 * leftovers.
 */
#include "core/net/tls_error.hpp"

#include <openssl/err.h>

namespace vorn {

TlsError take_library_error(std::string_view fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return TlsError{std::string(fallback)};
    }
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return TlsError{text};
}

}  // namespace vorn
