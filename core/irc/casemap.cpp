// Case folding is byte-wise: every folded character is ASCII and every
// non-ASCII byte is copied, so a fold keeps the length of the name and never
// needs to decode UTF-8. Every fold adds 0x20 to a byte in one range that
// starts at "A" ("[\\]^" sit right after "Z" and "{|}~" right after "z"),
// so a fold is a compare and an add, with no branch per byte.
#include "core/irc/casemap.hpp"

#include <cstdint>
#include <cstring>

namespace vorn {
namespace {

// The last byte the mapping folds; the range starts at "A".
unsigned char last_folded(Casemapping mapping) {
    switch (mapping) {
        case Casemapping::Ascii:
            return 'Z';
        case Casemapping::Rfc1459Strict:
            return ']';
        case Casemapping::Rfc1459:
            break;
    }
    return '^';
}

char fold_byte(char c, unsigned char last) {
    const auto byte = static_cast<unsigned char>(c);
    const bool folds = static_cast<unsigned char>(byte - 'A') <= last - 'A';
    return static_cast<char>(byte + (folds ? 0x20 : 0));
}

// Eight bytes a step: the high bit of each byte of `above_first` says it is
// at least "A", of `above_last` that it is beyond the range, and bytes with
// the high bit set (non-ASCII) never fold; adding 0x20 to a folded byte never
// carries into the next.
std::uint64_t fold_word(std::uint64_t word, unsigned char last) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const std::uint64_t low = word & ~kHighs;
    const std::uint64_t above_first = low + kOnes * (0x80 - 'A');
    const std::uint64_t above_last = low + kOnes * (0x7F - last);
    const std::uint64_t folds = above_first & ~above_last & ~word & kHighs;
    return word + (folds >> 2);
}

void fold_word_at(std::string_view name, std::size_t at, unsigned char last, char* out) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, 8);
    word = fold_word(word, last);
    std::memcpy(out + at, &word, 8);
}

// A name of eight bytes or more ends with a word that overlaps the one
// before, folded again from the name itself, so no name ends in a byte loop.
void fold_to(std::string_view name, unsigned char last, char* out) {
    if (name.size() < 8) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            out[i] = fold_byte(name[i], last);
        }
        return;
    }
    std::size_t i = 0;
    for (; i + 8 < name.size(); i += 8) {
        fold_word_at(name, i, last, out);
    }
    fold_word_at(name, name.size() - 8, last, out);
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
    fold_to(name, last_folded(mapping), folded.data());
    return folded;
}

void casefold_into(std::string_view name, Casemapping mapping, std::string& out) {
    out.resize(name.size());
    fold_to(name, last_folded(mapping), out.data());
}

bool names_equal(std::string_view a, std::string_view b, Casemapping mapping) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto last = last_folded(mapping);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_byte(a[i], last) != fold_byte(b[i], last)) {
            return false;
        }
    }
    return true;
}

}  // namespace vorn
