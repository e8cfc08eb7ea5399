// Certificate and key files are outside input: the PEM reader, the
// trusted-root check and the client-certificate loader must never crash on
// them, and a text that yields trusted roots must hold them as PEM blocks.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/net/settings/client_certificate.hpp"
#include "core/net/settings/pem.hpp"
#include "core/net/settings/trusted_roots_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto blocks = vorn::read_pem_blocks(text);
    const auto roots = vorn::trusted_roots_from_pem(text);
    if (roots && !blocks) {
        std::abort();
    }
    (void)vorn::certified_key_from_pem(text, std::nullopt);
    return 0;
}
