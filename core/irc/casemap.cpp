// Case folding is byte-wise: every folded character is ASCII and every
// non-ASCII byte is copied, so a fold keeps the length of the name and never
// needs to decode UTF-8.
#include "core/irc/casemap.hpp"

namespace vorn {
namespace {

char fold_byte(char c, Casemapping mapping) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>(c + ('a' - 'A'));
    }
    if (mapping == Casemapping::Ascii) {
        return c;
    }
    switch (c) {
        case '[':
            return '{';
        case ']':
            return '}';
        case '\\':
            return '|';
        case '^':
            return mapping == Casemapping::Rfc1459 ? '~' : c;
        default:
            return c;
    }
}

}  // namespace

std::string_view to_text(Casemapping mapping) {
    switch (mapping) {
        case Casemapping::Ascii:
            return "ascii";
        case Casemapping::Rfc1459Strict:
            return "rfc1459-strict";
        case Casemapping::Rfc1459:
            break;
    }
    return "rfc1459";
}

std::optional<Casemapping> casemapping_from_text(std::string_view text) {
    if (text == "ascii")
        return Casemapping::Ascii;
    if (text == "rfc1459")
        return Casemapping::Rfc1459;
    if (text == "rfc1459-strict")
        return Casemapping::Rfc1459Strict;
    return std::nullopt;
}

std::string casefold(std::string_view name, Casemapping mapping) {
    std::string folded(name.size(), '\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        folded[i] = fold_byte(name[i], mapping);
    }
    return folded;
}

bool names_equal(std::string_view a, std::string_view b, Casemapping mapping) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_byte(a[i], mapping) != fold_byte(b[i], mapping)) {
            return false;
        }
    }
    return true;
}

}  // namespace vorn
