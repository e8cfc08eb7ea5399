// Mode letters and status prefixes as code points.
//
// Servers announce modes and prefixes as characters, and a few networks use
// letters outside ASCII, so every walk over a mode text, a class of letters
// or a run of NAMES prefixes decodes UTF-8 instead of looking at bytes. A
// byte that is not well-formed UTF-8 stands for U+FFFD, as it will once the
// line is repaired, so it can never pair with the next character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// The code point at `offset`, moving `offset` past it; U+FFFD (one byte) for
// an ill-formed sequence. `offset` must be below `text.size()`.
char32_t take_code_point(std::string_view text, std::size_t& offset);

// Every code point of the text, in order.
std::u32string code_points_of(std::string_view text);

// Whether the text holds the letter as one of its code points.
bool holds_letter(std::string_view letters, char32_t letter);

}  // namespace vorn
