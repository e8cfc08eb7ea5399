// Mention and monitor matching.
//
// The feed tests tens of thousands of stored lines one by one, so the text is
// decoded once per message and the ICU lower-case mappings are only asked for
// characters that differ and are not both ASCII.
#include "core/rules/mention_matching.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace vorn {
namespace {

// Decides whether a line mentions the user and whether a channel is monitored. is_mention takes an
// action wrapper, formatting codes and links off the message, then decodes it once into a
// MatchText that the nickname rule and the word rules share. A rule looks at the text only if its
// include and exclude scopes let it apply; monitoring asks the same scope question without any
// text. Words are matched whole and by code point, not by byte.
constexpr std::string_view kActionPrefix =
    "\x01"
    "ACTION ";
// The prefix above is split in two because a hex escape takes every hex digit that follows: in one
// piece, \x01ACTION would begin with the escape \x01AC.
constexpr char kActionDelimiter = '\x01';

// Decoded text, with each character's full lower-case mapping made on demand.
class MatchText {
public:
    // Bytes that do not decode become kReplacement, so two different broken sequences compare
    // equal. The loop relies on next_code_point moving the offset on each call.
    explicit MatchText(std::string_view text) {
        std::size_t offset = 0;
        while (offset < text.size()) {
            const auto cp = utf8::next_code_point(text, offset);
            m_chars.push_back(cp.value_or(utf8::kReplacement));
        }
    }

    std::size_t size() const { return m_chars.size(); }
    char32_t at(std::size_t index) const { return m_chars[index]; }

    // The full lower-case mapping of the character at `index`.
    std::u32string_view lowered(std::size_t index) const {
        // Empty means not built yet, as lower_all leaves at least an end mark. A const method
        // fills this cache, so threads must not share one object without a lock.
        if (m_lowered_starts.empty()) {
            lower_all();
        }
        const auto begin = m_lowered_starts[index];
        return std::u32string_view(m_lowered).substr(begin, m_lowered_starts[index + 1] - begin);
    }

private:
    // One character may become several, so all mappings go into one string with their starts
    // beside it. Mappings of length 1, 2 and 1 give the starts 0, 1, 3 and 4; the extra last one
    // lets lowered() read index + 1 for the final character.
    void lower_all() const {
        m_lowered_starts.reserve(m_chars.size() + 1);
        for (const char32_t cp : m_chars) {
            m_lowered_starts.push_back(static_cast<std::uint32_t>(m_lowered.size()));
            if (cp < 0x80) {
                m_lowered.push_back(ascii::to_lower(cp));
            } else {
                m_lowered += utf8::lower_case(cp);
            }
        }
        m_lowered_starts.push_back(static_cast<std::uint32_t>(m_lowered.size()));
    }

    std::vector<char32_t> m_chars;
    mutable std::u32string m_lowered;
    mutable std::vector<std::uint32_t> m_lowered_starts;
};

// An underscore is a word character and a hyphen is not: me matches in me-too but not in me_too.
bool is_word_character(char32_t cp) {
    if (cp < 0x80) {
        return cp == U'_' || (cp >= U'0' && cp <= U'9') || (cp >= U'a' && cp <= U'z') ||
               (cp >= U'A' && cp <= U'Z');
    }
    return utf8::is_alphanumeric(cp);
}

bool characters_alike(const MatchText& text, std::size_t t, const MatchText& pattern, std::size_t p,
                      bool case_insensitive) {
    const char32_t a = text.at(t);
    const char32_t b = pattern.at(p);
    if (a == b) {
        return true;
    }
    if (!case_insensitive) {
        return false;
    }
    if (a < 0x80 && b < 0x80) {
        return ascii::to_lower(a) == ascii::to_lower(b);
    }
    // Also reached when only one side is ASCII: the Kelvin sign lowers to k and so matches it.
    return text.lowered(t) == pattern.lowered(p);
}

// Looks only at the neighbours of the match. In "hi me!" the match at 3 stands between a space and
// "!" and counts; in "home" the one at 2 follows an o and does not.
bool whole_word_at(const MatchText& text, std::size_t start, std::size_t length) {
    if (start > 0 && is_word_character(text.at(start - 1))) {
        return false;
    }
    const std::size_t end = start + length;
    return end == text.size() || !is_word_character(text.at(end));
}

bool word_matches(const MatchText& text, std::string_view pattern_text, bool case_insensitive) {
    const auto trimmed = utf8::trim(pattern_text);
    // A blank pattern has length 0 and could match without comparing anything, so it is refused
    // here.
    if (trimmed.empty()) {
        return false;
    }
    const MatchText pattern(trimmed);
    const std::size_t n = pattern.size();
    if (n > text.size()) {
        return false;
    }
    // A hit inside a longer word does not end the search: for he in "hehe he", the starts 0 and 2
    // fail the word test and 5 passes.
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < n && characters_alike(text, i + j, pattern, j, case_insensitive)) {
            ++j;
        }
        if (j == n && whole_word_at(text, i, n)) {
            return true;
        }
    }
    return false;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Skips up to `limit` bytes from `offset` that satisfy `accept`; returns how many.
template <class Accept>
std::size_t skip_digits(std::string_view text, std::size_t& offset, std::size_t limit,
                        Accept accept) {
    std::size_t taken = 0;
    while (taken < limit && offset < text.size() && accept(text[offset])) {
        ++offset;
        ++taken;
    }
    return taken;
}

// Skips a "," and its digits when a digit of the right kind follows the ",".
template <class Accept>
void skip_background(std::string_view text, std::size_t& offset, std::size_t limit, Accept accept) {
    // A comma without a digit after it is ordinary text and stays in the output.
    if (offset + 1 < text.size() && text[offset] == ',' && accept(text[offset + 1])) {
        ++offset;
        skip_digits(text, offset, limit, accept);
    }
}

bool is_plain_formatting_code(char c) {
    switch (c) {
        case '\x02':
        case '\x0F':
        case '\x11':
        case '\x16':
        case '\x1D':
        case '\x1E':
        case '\x1F':
            return true;
        default:
            return false;
    }
}

std::string_view action_body(std::string_view text) {
    // The size test comes first because back() needs a non-empty text. For the action "hi me" the
    // size is 14, and substr(8, 5) gives the body.
    if (text.size() >= kActionPrefix.size() + 1 && text.starts_with(kActionPrefix) &&
        text.back() == kActionDelimiter) {
        return text.substr(kActionPrefix.size(), text.size() - kActionPrefix.size() - 1);
    }
    return text;
}

bool nickname_matches(const NicknameRule& rule, const RuleContext& context, const MatchText& text) {
    return !context.nickname.empty() && rule_applies(rule.include, rule.exclude, context) &&
           word_matches(text, context.nickname, rule.case_insensitive);
}

bool word_rule_set_matches(const WordRule& rule, const RuleContext& context,
                           const MatchText& text) {
    if (!rule_applies(rule.include, rule.exclude, context)) {
        return false;
    }
    return std::any_of(rule.words.begin(), rule.words.end(), [&](const std::string& word) {
        return word_matches(text, word, rule.case_insensitive);
    });
}

bool criterion_matches(const Criterion& criterion, const RuleContext& context) {
    // Empty fields count as matching below, so without this test a criterion with nothing set
    // would match everything.
    if (criterion.users.empty() && criterion.channels.empty() && criterion.server.empty()) {
        return false;
    }
    return (criterion.users.empty() ||
            wildcard_list_match(criterion.users, context.sender, context.casemapping)) &&
           (criterion.channels.empty() ||
            wildcard_list_match(criterion.channels, context.channel, context.casemapping)) &&
           (criterion.server.empty() || criterion.server == context.server);
}

}  // namespace

bool is_mention(const MentionRules& rules, const RuleContext& context, std::string_view text) {
    const MatchText normalised(normalise_mention_text(text));
    if (nickname_matches(rules.nickname, context, normalised)) {
        return true;
    }
    return std::any_of(rules.matches.begin(), rules.matches.end(), [&](const WordRule& rule) {
        return word_rule_set_matches(rule, context, normalised);
    });
}

bool channel_is_monitored(const MonitorRules& rules, const RuleContext& context) {
    // With the sender cleared, a criterion that lists nicknames can match only through *, so the
    // answer does not depend on who speaks.
    RuleContext channel_only = context;
    channel_only.sender.clear();
    channel_only.nickname.clear();
    return rule_applies(rules.include, rules.exclude, channel_only);
}

bool rule_applies(const Inclusivities& include, const Inclusivities& exclude,
                  const RuleContext& context) {
    // Include wins over exclude, and a context in neither applies. To allow #a alone, exclude *
    // and include #a.
    return scope_matches(include, context) || !scope_matches(exclude, context);
}

bool scope_matches(const Inclusivities& scope, const RuleContext& context) {
    if (wildcard_list_match(scope.channels, context.channel, context.casemapping)) {
        return true;
    }
    if (std::any_of(scope.servers.begin(), scope.servers.end(), [&](const std::string& server) {
            return server == "*" || server == context.server;
        })) {
        return true;
    }
    return std::any_of(
        scope.criteria.begin(), scope.criteria.end(),
        [&](const Criterion& criterion) { return criterion_matches(criterion, context); });
}

bool wildcard_list_match(const std::vector<std::string>& list, std::string_view value,
                         Casemapping mapping) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
        // Only an entry that is exactly * is a wildcard; #a* is compared as a plain name.
        return entry == "*" || names_equal(entry, value, mapping);
    });
}

bool word_rule_matches(std::string_view text, std::string_view pattern, bool case_insensitive) {
    return word_matches(MatchText(text), pattern, case_insensitive);
}

std::string strip_formatting(std::string_view text, HexColours hex_colours) {
    std::string out;
    strip_formatting_into(text, hex_colours, out);
    return out;
}

void strip_formatting_into(std::string_view text, HexColours hex_colours, std::string& out) {
    // text must not point into out, which is emptied before text is read.
    out.clear();
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char c = text[offset++];
        if (is_plain_formatting_code(c)) {
            continue;
        }
        if (c == '\x03') {
            // At most two digits belong to the colour: after \x03, "04,12hi" leaves "hi" and "123"
            // leaves "3".
            if (skip_digits(text, offset, 2, is_ascii_digit) > 0) {
                skip_background(text, offset, 2, is_ascii_digit);
            }
            continue;
        }
        if (c == '\x04' && hex_colours == HexColours::Strip) {
            skip_digits(text, offset, 6, is_hex_digit);
            skip_background(text, offset, 6, is_hex_digit);
            continue;
        }
        out.push_back(c);
    }
}

std::string mention_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        const auto chunk = text.substr(start, end - start);
        const std::string lowered = ascii::to_lower(chunk);
        // npos is the largest value, so min gives the earlier link or the only one. Lowering ASCII
        // keeps the length, so the position holds in chunk too.
        const std::size_t link = std::min(lowered.find("http://"), lowered.find("https://"));
        if (link == std::string::npos) {
            out += chunk;
        } else {
            out += chunk.substr(0, link);
            // Spaces keep the length: a 20-byte chunk with a link at 5 keeps 5 bytes and gets 15
            // spaces.
            out.append(chunk.size() - link, ' ');
        }
        if (space == std::string_view::npos) {
            return out;
        }
        out.push_back(' ');
        start = space + 1;
    }
}

std::string normalise_mention_text(std::string_view text) {
    // Formatting must go before words are matched: the digits of a colour code would otherwise
    // touch the next word, and "me" after \x0304 would not count as a whole word.
    return mention_words(strip_formatting(action_body(text), HexColours::Strip));
}

}  // namespace vorn
