// ASCII letter case, for the protocol words and names that compare without
// regard to case (commands, capability and mechanism names, host names,
// CTCP verbs, link schemes), where Unicode case rules must not apply.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vorn::ascii {

// "A" to "Z" become "a" to "z"; every other byte, non-ASCII included, stays.
constexpr char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// "a" to "z" become "A" to "Z"; every other byte stays.
constexpr char to_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// The code point lower-cased when it is an ASCII capital, else unchanged.
constexpr char32_t to_lower(char32_t cp) {
    return cp >= U'A' && cp <= U'Z' ? cp + (U'a' - U'A') : cp;
}

inline std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = to_lower(c);
    }
    return out;
}

inline std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = to_upper(c);
    }
    return out;
}

inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return to_lower(x) == to_lower(y);
           });
}

}  // namespace vorn::ascii
