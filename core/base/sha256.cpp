/*
 * Hashes bytes with OpenSSL and turns digests into text. The string_view overload views the same
 * bytes as unsigned and passes them to the span overload, so both share one failure check. A
 * failed hash throws, so the formatters do not get a half-filled digest from it.
 */
#include "core/base/sha256.hpp"

#include <openssl/evp.h>

#include "core/base/fatal_error.hpp"

namespace vorn {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        // Only a broken crypto library gets here; no caller could go on safely.
        throw FatalError("SHA-256 is unavailable");
    }
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // High half first: 0xBA gives 'b', then 'a'.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string to_fingerprint(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two digits and a colon per byte, less the colon the first byte lacks: 32 * 3 - 1 = 95.
    out.reserve(digest.size() * 3 - 1);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i != 0)
            out.push_back(':');
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 15]);
    }
    return out;
}

}  // namespace vorn
