// Strict base64 decoding of untrusted text (SASL challenges, stored
// certificates): never crash, and whatever decodes must encode back to the
// very same text, since strict decoding admits one spelling per byte string.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = vorn::base64::decode(text)) {
        if (vorn::base64::encode(*decoded) != text) {
            std::abort();
        }
    }
    return 0;
}
