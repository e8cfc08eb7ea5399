// Deciding whether one channel message mentions the user, and whether one
// channel is monitored, under the user's rules.
//
// The tests are pure functions of the rules, a RuleContext and the text: no
// shared state, no lock, nothing cached. Mention words are sought on a
// normalised text (an ACTION unwrapped, formatting codes removed, links
// blanked) so that neither markup nor a URL can hide or fake a mention.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/rules/rules.hpp"

namespace vorn {

// What a scope is tested against.
struct RuleContext {
    std::string server;    // the saved server's display name; empty without a saved row
    std::string channel;   // the channel (buffer) of the message
    std::string sender;    // empty for the channel monitor
    std::string nickname;  // the user's own nickname; empty when unknown
    Casemapping casemapping = kDefaultCasemapping;
};

// True when the message text mentions the user.
bool is_mention(const MentionRules& rules, const RuleContext& context, std::string_view text);

// True when the context's channel is monitored; sender and nickname play no part.
bool channel_is_monitored(const MonitorRules& rules, const RuleContext& context);

// The include scope matches, or else the exclude scope does not.
bool rule_applies(const Inclusivities& include, const Inclusivities& exclude,
                  const RuleContext& context);

bool scope_matches(const Inclusivities& scope, const RuleContext& context);

// An entry "*", or one that folds to the same name as `value`.
bool wildcard_list_match(const std::vector<std::string>& list, std::string_view value,
                         Casemapping mapping);

// The (trimmed) pattern occurs in the normalised text as a whole word. With
// `case_insensitive`, two characters are alike when their full Unicode
// lower-case mappings are; one character is always compared with one.
bool word_rule_matches(std::string_view text, std::string_view pattern, bool case_insensitive);

enum class HexColours { Keep, Strip };

// The text without IRC formatting codes; 0x04 colours only with HexColours::Strip.
std::string strip_formatting(std::string_view text, HexColours hex_colours);
// The same into a reused buffer (replacing its contents), for callers that
// strip many texts in a row.
void strip_formatting_into(std::string_view text, HexColours hex_colours, std::string& out);

// Each space-separated chunk that holds "http://" or "https://" (in any ASCII
// case) is blanked with spaces from there to its end; the length is kept.
std::string mention_words(std::string_view text);

// The text on which mention words are sought: the ACTION body when the text is
// a whole ACTION, without formatting, with links blanked.
std::string normalise_mention_text(std::string_view text);

}  // namespace vorn
