// Reading ISUPPORT values into the server-support record. Letters and
// prefixes are taken as code points (see mode_letters.hpp); the class texts
// are kept as the server wrote them.
#include "core/irc/server_support.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/irc/mode_letters.hpp"
#include "core/irc/names.hpp"

namespace vorn {
namespace {

// The "=" belongs to each name but MODES, which may stand alone; apply_support_token therefore
// tests its "=" separately.
constexpr std::string_view kPrefixToken = "PREFIX=";
constexpr std::string_view kChanmodesToken = "CHANMODES=";
constexpr std::string_view kExtbanToken = "EXTBAN=";
constexpr std::string_view kModesToken = "MODES";
constexpr std::string_view kBotToken = "BOT=";

// Compares the mode letter, not the shown prefix character. detect_mute uses it to tell a "q" that
// is a member status from a "q" that is a list.
bool is_status_mode(const std::vector<PrefixMode>& prefixes, char32_t mode) {
    for (const PrefixMode& prefix : prefixes) {
        if (prefix.mode == mode) {
            return true;
        }
    }
    return false;
}

// Returns 0 for text it can't use, so 0 never tells a bad value from a literal "0". One leading
// "+" is dropped: "+12" gives 12, while "++1" stops at its second "+" and gives 0.
std::uint32_t read_per_line(std::string_view value) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return 0;
    }
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the number is at most 2^32 - 1 before the next
        // multiplication and the 64-bit sum can't wrap however long the text is. "4294967296" is
        // refused at its tenth digit.
        if (number > std::numeric_limits<std::uint32_t>::max()) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(number);
}

}  // namespace

bool is_prefix_character(const std::vector<PrefixMode>& prefixes, char32_t cp) {
    for (const PrefixMode& prefix : prefixes) {
        if (prefix.prefix == cp) {
            return true;
        }
    }
    return false;
}

ServerSupport default_server_support() {
    return ServerSupport{};
}

void parse_prefix_value(ServerSupport& support, std::string_view value) {
    if (value.empty() || value.front() != '(') {
        return;
    }
    const std::size_t close = value.find(')', 1);
    if (close == std::string_view::npos) {
        return;
    }
    const std::u32string modes = code_points_of(value.substr(1, close - 1));
    const std::u32string characters = code_points_of(value.substr(close + 1));
    std::vector<PrefixMode> prefixes;
    // The longer side loses its tail: "(ohv)@+" has three letters and two characters, which gives
    // o with @ and h with +, and no entry for v.
    const std::size_t count = std::min(modes.size(), characters.size());
    prefixes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        prefixes.push_back({modes[i], characters[i]});
    }
    // Reached only once both brackets are found, so a malformed value keeps the old list. "()" is
    // well formed and leaves an empty list, after which no character counts as a prefix.
    support.prefixes = std::move(prefixes);
}

void parse_chanmodes(ServerSupport& support, std::string_view value) {
    std::vector<std::string_view> groups;
    for (;;) {
        const std::size_t comma = value.find(',');
        // Without a comma the count is npos and substr takes the whole rest, which makes the last
        // group. After four groups the loop ends, so in "beI,k,l,imnpst,XYZ" the "XYZ" is dropped.
        groups.push_back(value.substr(0, comma));
        if (comma == std::string_view::npos || groups.size() == 4) {
            break;
        }
        value.remove_prefix(comma + 1);
    }
    // Tested before the first write, so the four classes are replaced together or not at all. The
    // per-line count is left alone here, which lets MODES and CHANMODES arrive in either order.
    if (groups.size() < 3) {
        return;
    }
    support.modes.lists = groups[0];
    support.modes.argument_always = groups[1];
    support.modes.argument_when_set = groups[2];
    support.modes.flags = groups.size() > 3 ? groups[3] : std::string_view{};
}

void parse_extban_value(ServerSupport& support, std::string_view value) {
    const std::size_t comma = value.find(',');
    // An earlier announcement is cleared too: "~" after "~,q" leaves no extended bans. With more
    // than one comma the rest stays in the types, so "$,a,b" gives "$" and "a,b".
    if (comma == std::string_view::npos) {
        support.extban.reset();
        return;
    }
    support.extban =
        ExtendedBans{std::string(value.substr(0, comma)), std::string(value.substr(comma + 1))};
}

void parse_modes_value(ServerSupport& support, std::optional<std::string_view> value) {
    support.modes.per_line = value ? read_per_line(*value) : 0;
}

void parse_bot_value(ServerSupport& support, std::string_view value) {
    BotMode bot;
    if (!value.empty()) {
        std::size_t offset = 0;
        bot.letter = take_code_point(value, offset);
    }
    // Stored even without a letter, because bot_mode_announced asks only whether the record is
    // there.
    support.bot_mode = bot;
}

// The result follows from the token's name, not from a comparison: "CHANMODES=b" returns true
// although its single group changes nothing. BOT is applied, then falls through to the final
// false.
bool apply_support_token(ServerSupport& support, std::string_view token) {
    const auto value_after = [token](std::string_view name) { return token.substr(name.size()); };
    if (token.starts_with(kPrefixToken)) {
        parse_prefix_value(support, value_after(kPrefixToken));
        return true;
    }
    if (token.starts_with(kChanmodesToken)) {
        parse_chanmodes(support, value_after(kChanmodesToken));
        return true;
    }
    if (token == kModesToken) {
        parse_modes_value(support, std::nullopt);
        return true;
    }
    // "MODESX=4" also starts with "MODES"; the test of its sixth character keeps it out.
    if (token.starts_with(kModesToken) && token.size() > kModesToken.size() &&
        token[kModesToken.size()] == '=') {
        parse_modes_value(support, token.substr(kModesToken.size() + 1));
        return true;
    }
    if (token.starts_with(kExtbanToken)) {
        parse_extban_value(support, value_after(kExtbanToken));
        return true;
    }
    if (token.starts_with(kBotToken)) {
        parse_bot_value(support, value_after(kBotToken));
    }
    return false;
}

std::optional<MuteMode> detect_mute(const ServerSupport& support) {
    // A "q" list comes before any extended ban. With the default prefixes "q" is the owner status,
    // so the server must also announce a PREFIX without "q" for this branch to be taken.
    if (holds_letter(support.modes.lists, U'q') && !is_status_mode(support.prefixes, U'q')) {
        return MuteMode{U'q', ""};
    }
    if (!support.extban) {
        return std::nullopt;
    }
    const ExtendedBans& extban = *support.extban;
    // "~" needs type "q" and an empty prefix needs type "m". Another prefix gives no mute even if
    // both letters are listed, as in "$,qm".
    if (extban.prefix == "~") {
        if (holds_letter(extban.types, U'q')) {
            return MuteMode{U'b', "~q:"};
        }
        return std::nullopt;
    }
    if (extban.prefix.empty() && holds_letter(extban.types, U'm')) {
        return MuteMode{U'b', "m:"};
    }
    return std::nullopt;
}

ModeSupport mode_support_of(const ServerSupport& support) {
    return support.modes;
}

bool bot_mode_announced(const ServerSupport& support) {
    return support.bot_mode.has_value();
}

std::string status_target_channel(const std::vector<PrefixMode>& prefixes,
                                  std::string_view target) {
    // "&" is both a status prefix (admin) and a channel type, so «&local» and
    // «@&local» must not lose their channel's "&": of the places the prefixes
    // could end, the channel starts at the last one that starts a channel.
    std::vector<std::size_t> starts{0};
    std::size_t offset = 0;
    while (offset < target.size()) {
        // take_code_point moves the offset on even when the character is no prefix, so the offset
        // is recorded only after the test. With an empty prefix list the walk stops at the first
        // character and only start 0 remains.
        if (!is_prefix_character(prefixes, take_code_point(target, offset))) {
            break;
        }
        starts.push_back(offset);
    }
    // From the back, "@&local" has starts 0, 1 and 2: "local" is no channel, "&local" is. For "&"
    // the last start equals the length, where substr gives an empty text, and start 0 then gives
    // "&".
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        if (has_channel_prefix(target.substr(*start))) {
            return std::string(target.substr(*start));
        }
    }
    return {};
}

}  // namespace vorn
