// Byte scans for the IRC line parser: finding the next delimiter and
// checking a line, or a value about to go into one, for the bytes IRC
// forbids. They run over every byte of every server line, so they take
// sixteen bytes a step where the machine has SSE2 and eight or one
// otherwise; the results never depend on the path.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::line_scan {

// The index of the first of the `needles` in `text` from `from` on, or its
// size. Sixteen bytes a step where the machine has it: a byte loop over the
// tag section was most of the parser's time.
// The last step of a text of sixteen bytes or more overlaps the one before
// and ignores the bytes already seen, so the end of a line, where most
// searches end, is no byte loop either.
template <char... needles>
inline std::size_t find_any(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
    const auto hits_at = [&text](std::size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(needles)))), ...);
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    };
    for (; from + 16 <= text.size(); from += 16) {
        if (const unsigned mask = hits_at(from); mask != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
    if (from < text.size() && text.size() >= 16) {
        const std::size_t last = text.size() - 16;
        const unsigned mask = hits_at(last) >> (from - last);
        return mask != 0 ? from + static_cast<std::size_t>(std::countr_zero(mask)) : text.size();
    }
#endif
    while (from < text.size() && ((text[from] != needles) && ...)) {
        ++from;
    }
    return from;
}

inline std::size_t skip_spaces(std::string_view text, std::size_t from) {
    while (from < text.size() && text[from] == ' ') {
        ++from;
    }
    return from;
}

inline bool is_forbidden(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

// Whether the text holds NUL, CR or LF, the bytes that would end or cut an
// IRC line: every value written into a line, secrets included, is checked
// here before it is sent.
//
// Sixteen bytes at a time where the machine has it, four such steps
// before one test while a line is long enough, the last step overlapping the
// one before, so a line never ends in a byte loop; eight at a time
// otherwise. This runs over every byte of every line.
inline bool holds_forbidden_byte(std::string_view line) {
    const char* const data = line.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (line.size() >= 16) {
        const auto hits_in = [data](std::size_t at) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            return _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()),
                                _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')),
                                             _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))));
        };
        for (; i + 64 < line.size(); i += 64) {
            const __m128i hits = _mm_or_si128(_mm_or_si128(hits_in(i), hits_in(i + 16)),
                                              _mm_or_si128(hits_in(i + 32), hits_in(i + 48)));
            if (_mm_movemask_epi8(hits) != 0) {
                return true;
            }
        }
        for (; i + 16 < line.size(); i += 16) {
            if (_mm_movemask_epi8(hits_in(i)) != 0) {
                return true;
            }
        }
        return _mm_movemask_epi8(hits_in(line.size() - 16)) != 0;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Non-zero exactly when some byte of `word` is zero.
    const auto has_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        if (has_zero(word) | has_zero(word ^ (kOnes * '\r')) | has_zero(word ^ (kOnes * '\n'))) {
            return true;
        }
    }
    for (; i < line.size(); ++i) {
        if (is_forbidden(data[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace vorn::line_scan
