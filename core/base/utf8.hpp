// UTF-8 text helpers.
//
// All text inside vorn is UTF-8. Bytes from the network are repaired before
// they reach state, storage or JSON; Unicode properties and case mappings come
// from ICU, never from hand-written tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::utf8 {

// U+FFFD, written in place of every ill-formed sequence.
inline constexpr char32_t kReplacement = 0xFFFD;

bool is_valid(std::string_view text);

// Replaces each maximal ill-formed subpart with U+FFFD (the WHATWG/Unicode
// "substitution of maximal subparts" practice), keeping valid text unchanged.
std::string repair(std::string_view bytes);

// Decodes the code point at `offset` of valid UTF-8 and advances `offset`;
// nullopt at the end or on an ill-formed sequence (offset then moves by one).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& offset);

// Appends the UTF-8 form of `cp` (a scalar value) to `out`.
void append(std::string& out, char32_t cp);

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a code point
// boundary.
std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes);

// The first `max_code_points` code points.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points);

// Unicode properties (ICU).
bool is_white_space(char32_t cp);
bool is_alphabetic(char32_t cp);
bool is_numeric(char32_t cp);  // General_Category Nd, Nl or No
bool is_alphanumeric(char32_t cp);

// Full Unicode lower-casing of one code point (may give several), and of text.
std::u32string lower_case(char32_t cp);
std::string lower_case(std::string_view text);

// Removes Unicode White_Space from both ends.
std::string_view trim(std::string_view text);

}  // namespace vorn::utf8
