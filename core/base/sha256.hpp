// SHA-256 through OpenSSL, and the fingerprint text vorn shows for
// certificates: 32 upper-case hex pairs joined by ":".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Lower-case hex without separators.
std::string to_hex(std::span<const std::uint8_t> bytes);

// "AB:CD:..." (95 characters for a SHA-256 digest).
std::string to_fingerprint(const Sha256Digest& digest);

}  // namespace vorn
