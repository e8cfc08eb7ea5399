// A NAMES entry is read left to right: prefix characters while they are
// prefixes of the server, then the nickname up to "!", then user and host.
#include "core/irc/names_reply.hpp"

#include <algorithm>
#include <utility>

#include "core/base/utf8.hpp"
#include "core/irc/mode_letters.hpp"
#include "core/irc/names.hpp"

namespace vorn {
// Characters that are no prefix are skipped, so "+x@" gives "vo" with the default prefixes.
// Repeats are kept: each "@" adds its letter again.
std::string prefix_modes_of(const std::vector<PrefixMode>& prefixes, std::string_view characters) {
    std::string modes;
    std::size_t offset = 0;
    while (offset < characters.size()) {
        const char32_t cp = take_code_point(characters, offset);
        const auto found =
            std::find_if(prefixes.begin(), prefixes.end(),
                         [cp](const PrefixMode& prefix) { return prefix.prefix == cp; });
        if (found != prefixes.end()) {
            utf8::append(modes, found->mode);
        }
    }
    return modes;
}

// For "@+alice!u@h1" the loop stops at offset 2, the nickname is the text before "!", and the two
// characters passed over become "ov".
std::optional<Member> parse_names_entry(const std::vector<PrefixMode>& prefixes,
                                        bool bot_mode_announced, std::string_view entry) {
    std::size_t offset = 0;
    while (offset < entry.size()) {
        // Decoding moves a copy of the offset, so the first character that is not a prefix is
        // still there to begin the nickname.
        std::size_t next = offset;
        if (!is_prefix_character(prefixes, take_code_point(entry, next))) {
            break;
        }
        offset = next;
    }
    const std::string_view rest = entry.substr(offset);
    const std::size_t bang = rest.find('!');
    // Without a "!", `bang` is npos and substr takes the whole rest.
    const std::string_view nickname = rest.substr(0, bang);
    if (nickname.empty()) {
        return std::nullopt;
    }
    Member member;
    member.nickname = std::string(nickname);
    member.modes = prefix_modes_of(prefixes, entry.substr(0, offset));
    if (bang != std::string_view::npos) {
        const std::string_view user_host = rest.substr(bang + 1);
        // The first "@" splits, so "u@h@i" gives the host "h@i". Without one, everything after "!"
        // is the user and the host stays empty.
        const std::size_t at = user_host.find('@');
        member.user = std::string(user_host.substr(0, at));
        if (at != std::string_view::npos) {
            member.host = std::string(user_host.substr(at + 1));
        }
    }
    member.bot = is_service_nickname(bot_mode_announced, member.nickname);
    return member;
}

// The result views the caller's text just after the last entry read, so passing it in again
// continues the line. Stopping after one member of " alice  bob " leaves " bob ".
std::string_view parse_names_list(const ServerSupport& support, MemberList& members,
                                  std::string_view names, std::size_t limit) {
    const bool announced = bot_mode_announced(support);
    std::size_t appended = 0;
    while (appended < limit && !names.empty()) {
        const std::size_t space = names.find(' ');
        const std::string_view piece = names.substr(0, space);
        names.remove_prefix(space == std::string_view::npos ? names.size() : space + 1);
        // Doubled spaces and bare prefixes yield no member and do not count towards the limit.
        if (auto member = parse_names_entry(support.prefixes, announced, piece)) {
            members.push_back(std::move(*member));
            ++appended;
        }
    }
    return names;
}

// Entries are parsed in full before comparing, so prefixes, user and host do not get in the way:
// "@Alice!u@h" is found for "alice". The wanted name is folded once, ahead of the loop, and the
// member returned keeps the spelling of the entry.
std::optional<Member> find_names_entry(const ServerSupport& support, std::string_view names,
                                       std::string_view nickname, Casemapping mapping) {
    const bool announced = bot_mode_announced(support);
    const std::string wanted = casefold(nickname, mapping);
    while (!names.empty()) {
        const std::size_t space = names.find(' ');
        const std::string_view piece = names.substr(0, space);
        names.remove_prefix(space == std::string_view::npos ? names.size() : space + 1);
        auto member = parse_names_entry(support.prefixes, announced, piece);
        if (member && casefold(member->nickname, mapping) == wanted) {
            return member;
        }
    }
    return std::nullopt;
}

}  // namespace vorn
