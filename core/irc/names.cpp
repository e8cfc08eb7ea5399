// Name checks walk the text by code point: a name is refused for Unicode
// white space (U+3000, U+00A0, ...) as well as ASCII space, while zero-width
// and direction-format characters are allowed in names and only removed from
// what a bouncer announces.
#include "core/irc/names.hpp"

#include <array>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace vorn {
namespace {

bool is_invisible(char32_t cp) {
    return is_control_character(cp) || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

// Names without a leading character and a "," anywhere: the shared part of
// the channel and nickname rules.
bool is_comma_free_token(std::string_view text) {
    return is_single_token(text) && text.find(',') == std::string_view::npos;
}

}  // namespace

bool is_irc_whitespace(char32_t cp) {
    return utf8::is_white_space(cp);
}

bool is_control_character(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool holds_control_character(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto cp = utf8::next_code_point(text, offset);
        if (!cp || is_control_character(*cp)) {
            return true;
        }
    }
    return false;
}

bool is_single_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto cp = utf8::next_code_point(text, offset);
        // Ill-formed bytes are not a name either: they would be repaired into
        // U+FFFD elsewhere and stop matching what the server holds.
        if (!cp || is_control_character(*cp) || is_irc_whitespace(*cp)) {
            return false;
        }
    }
    return true;
}

bool is_middle_word(std::string_view text) {
    return is_single_token(text) && text.front() != ':';
}

bool has_channel_prefix(std::string_view text) {
    return !text.empty() && (text.front() == '#' || text.front() == '&');
}

bool is_channel_name(std::string_view text) {
    return is_comma_free_token(text) && has_channel_prefix(text);
}

bool is_valid_nickname(std::string_view text) {
    return is_comma_free_token(text) && !has_channel_prefix(text) && text.front() != ':';
}

bool is_service_nickname(bool bot_mode_announced, std::string_view nickname) {
    static constexpr std::array<std::string_view, 13> kServices = {
        "botserv",  "groupserv", "chanserv", "hostserv", "memoserv", "nickserv", "operserv",
        "statserv", "infoserv",  "helpserv", "authserv", "saslserv", "rootserv"};
    if (bot_mode_announced || nickname.size() < 7 || nickname.size() > 9) {
        return false;
    }
    for (const std::string_view service : kServices) {
        if (service.size() != nickname.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < service.size() && same; ++i) {
            same = ascii::to_lower(nickname[i]) == service[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

std::string strip_invisible_characters(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t kept = 0;
    std::size_t offset = 0;
    while (offset < text.size() && kept < limit) {
        const std::size_t start = offset;
        const auto cp = utf8::next_code_point(text, offset);
        if (!cp) {
            // An ill-formed byte stands for U+FFFD, which is visible.
            utf8::append(out, utf8::kReplacement);
            ++kept;
            continue;
        }
        if (is_invisible(*cp)) {
            continue;
        }
        out.append(text.substr(start, offset - start));
        ++kept;
    }
    return out;
}

}  // namespace vorn
