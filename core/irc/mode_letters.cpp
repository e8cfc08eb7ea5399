// Decoding for mode letters: the same replacement rule as UTF-8 repair, one
// code point at a time.
#include "core/irc/mode_letters.hpp"

#include "core/base/utf8.hpp"

namespace vorn {

char32_t take_code_point(std::string_view text, std::size_t& offset) {
    const auto cp = utf8::next_code_point(text, offset);
    return cp ? *cp : utf8::kReplacement;
}

std::u32string code_points_of(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        out.push_back(take_code_point(text, offset));
    }
    return out;
}

bool holds_letter(std::string_view letters, char32_t letter) {
    std::size_t offset = 0;
    while (offset < letters.size()) {
        if (take_code_point(letters, offset) == letter) {
            return true;
        }
    }
    return false;
}

}  // namespace vorn
