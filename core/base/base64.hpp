// Standard base64 (RFC 4648, section 4) with padding, decoded strictly.
//
// Strict means one spelling per byte string: the length is a multiple of four,
// "=" appears only as the final one or two characters, unused bits of the last
// character are zero, and no white space or other characters are accepted.
// SASL payloads and stored certificates rely on that.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// nullopt when `text` is not strict padded base64.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace vorn::base64
