// Parsing a single DER certificate, refusing trailing bytes.
#include "core/net/settings/openssl_handles.hpp"

#include <openssl/err.h>

#include <limits>

namespace vorn {

X509Ptr parse_certificate(std::span<const std::uint8_t> der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate || cursor != der.data() + der.size()) {
        ERR_clear_error();  // leave nothing behind for the next TLS call
        return nullptr;     // not one certificate (trailing bytes count)
    }
    return certificate;
}

}  // namespace vorn
