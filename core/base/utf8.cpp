// UTF-8 decoding and repair by hand (the hot path of every received line),
// Unicode properties and case mapping through ICU.
#include "core/base/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <cstring>

#include "core/base/ascii.hpp"

namespace vorn::utf8 {
namespace {

// Length of a well-formed sequence at `i`, or 0 when ill-formed. On an
// ill-formed sequence `bad_len` receives the length of its maximal subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad_len) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    // Set before any return, so a rejected sequence reports at least one byte and repair() moves
    // forward.
    bad_len = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    // The allowed range of the second byte. Some leads narrow it below; later bytes keep the full
    // 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. They end
    // in the last branch, as do stray continuation bytes and leads from 0xF5 up.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // A second byte under 0xA0 would encode a value below U+0800, which has a shorter form.
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        // Likewise, a second byte under 0x90 would encode a value below U+10000.
        if (lead == 0xF0)
            lo = 0x90;
        // 0xF4 0x90 would start at U+110000, past the last code point.
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // When the text ends inside a sequence, the bytes present form one subpart: for a final
        // 0xF0 0x9F 0x98, k reaches 3 and so does bad_len.
        if (i + k >= s.size()) {
            bad_len = k;
            return 0;
        }
        const unsigned char c = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) {
            // The failing byte is not counted, since it may start a sequence of its own. 0xE2 0x82
            // 'x' gives 2; 0xED 0xA0 gives 1, and 0xA0 is then judged afresh.
            bad_len = k;
            return 0;
        }
    }
    return need + 1;
}

// The length of the ASCII run at the start of `text`, eight bytes a step:
// server lines are mostly ASCII, and a byte-wise decode of them was most of
// the time spent checking a line.
std::size_t ascii_prefix(std::string_view text) {
    // The top bit of each of the eight bytes, which is clear in ASCII. The mask is the same in
    // either byte order.
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        // memcpy because the text need not be aligned for a 64-bit read.
        std::memcpy(&word, text.data() + i, 8);
        if ((word & kHighs) != 0) {
            break;
        }
    }
    // Finds the exact end, either inside the word that stopped the loop or in the last bytes that
    // do not fill one. With ten ASCII letters before an "é", the word loop stops at 8 and this one
    // at 10.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

}  // namespace

bool is_valid(std::string_view text) {
    std::size_t bad = 0;
    // Starting after the ASCII run is sound because each ASCII byte is a whole sequence, so the
    // run ends on a boundary.
    for (std::size_t i = ascii_prefix(text); i < text.size();) {
        const std::size_t n = sequence_length(text, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string repair(std::string_view bytes) {
    const std::size_t ascii = ascii_prefix(bytes);
    std::string out;
    // A first estimate only: one bad byte grows into the three bytes of U+FFFD, and the string
    // then reallocates as needed.
    out.reserve(bytes.size());
    out.append(bytes.substr(0, ascii));
    std::size_t bad = 0;
    for (std::size_t i = ascii; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            append(out, kReplacement);
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& offset) {
    if (offset >= text.size()) {
        return std::nullopt;
    }
    std::size_t bad = 0;
    const std::size_t n = sequence_length(text, offset, bad);
    if (n == 0) {
        // Both failures return nullopt, but only this one moves the offset, which keeps loops such
        // as the one in lower_case() from standing still.
        ++offset;
        return std::nullopt;
    }
    const auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[offset + k]));
    };
    // The lead byte gives its low bits and each continuation byte six more. 0xE2 0x82 0xAC becomes
    // 0x2000 | 0x80 | 0x2C = U+20AC.
    char32_t cp = 0;
    switch (n) {
        case 1:
            cp = byte(0);
            break;
        case 2:
            cp = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
            break;
        case 3:
            cp = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            break;
        default:
            cp = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                 (byte(3) & 0x3F);
    }
    offset += n;
    return cp;
}

// The inverse of next_code_point(): the value's size picks the lead byte, then six bits go into
// each further byte. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is 0xC3 0xA9. The value is not
// checked here.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx; counting the others counts one byte per code
        // point.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t end = max_bytes;
    // text[end] is the first byte cut off. While it is a continuation byte the cut would split a
    // code point, so the end moves back to that code point's lead. The index is in range because
    // the text is longer than max_bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Tested at the lead byte of the next code point, so the continuation bytes of the
            // last one kept are still included.
            if (seen == max_code_points) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

bool is_white_space(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) {
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t cp) {
    return is_alphabetic(cp) || is_numeric(cp);
}

std::u32string lower_case(char32_t cp) {
    // Full (not simple) lower-casing can expand: U+0130 becomes "i" + U+0307.
    std::array<UChar, 4> src{};
    int32_t src_len = 0;
    UBool error = false;
    // ICU works in UTF-16, so the code point takes one or two units. A value above U+10FFFF sets
    // `error` and is returned unchanged.
    U16_APPEND(src.data(), src_len, static_cast<int32_t>(src.size()), static_cast<UChar32>(cp),
               error);
    if (error) {
        return std::u32string(1, cp);
    }
    std::array<UChar, 16> dst{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t dst_len = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                         src_len, "", &status);
    if (U_FAILURE(status)) {
        return std::u32string(1, cp);
    }
    std::u32string out;
    // No increment: U16_NEXT advances `i` itself, by two units for a surrogate pair.
    for (int32_t i = 0; i < dst_len;) {
        UChar32 c = 0;
        U16_NEXT(dst.data(), i, dst_len, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Maps each code point by itself, so its neighbours have no influence on the result.
std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto cp = next_code_point(text, offset);
        if (!cp) {
            // One replacement per byte skipped, unlike repair(): 0xE2 0x82 'x' gives two here and
            // one there.
            append(out, kReplacement);
            continue;
        }
        // ASCII skips the conversion to UTF-16 and the ICU call.
        if (*cp < 0x80) {
            out.push_back(ascii::to_lower(static_cast<char>(*cp)));
            continue;
        }
        for (const char32_t lower : lower_case(*cp)) {
            append(out, lower);
        }
    }
    return out;
}

// Returns a view into the caller's text, so that storage must outlive it. Ill-formed bytes stop
// the trimming at either end and are kept.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const auto cp = next_code_point(text, next);
        if (!cp || !is_white_space(*cp)) {
            break;
        }
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back from the last byte to the lead of the last code point: with a final 0xC2
        // 0xA0, from 0xA0 to 0xC2.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t probe = start;
        const auto cp = next_code_point(text, probe);
        // The decoded code point must end exactly at `end`. For a space followed by a stray 0x80,
        // `start` lands on the space, but `probe` stops one byte short and nothing is removed.
        if (!cp || probe != end || !is_white_space(*cp)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace vorn::utf8
