// What a server announces about itself and the MODE and NAMES lines it sends
// are outside input. The input is read as four lines: ISUPPORT tokens, the
// parameters of a MODE line after its target, the names text of a NAMES line
// and a message target, each line split at spaces. Beyond not crashing, the
// readers must agree with each other: a strict mode change either applies
// or leaves the modes alone, the mode list comes out sorted, NAMES stays
// within its limit, and every member read can be found and removed again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/channel_modes.hpp"
#include "core/irc/member_tables.hpp"
#include "core/irc/names_reply.hpp"
#include "core/irc/server_support.hpp"

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (;;) {
        const auto end = text.find(separator);
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(end + 1);
    }
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_modes(const vorn::ServerSupport& support, const std::vector<std::string>& tokens) {
    const auto members = vorn::parse_member_mode_changes(support, tokens);
    const auto lists = vorn::parse_list_mode_changes(support, tokens);
    const std::size_t arguments = tokens.empty() ? 0 : tokens.size() - 1;
    check(members.size() + lists.size() <= arguments);

    vorn::ChannelModeMap modes = {{U'n', ""}, {U'k', "old"}};
    const vorn::ChannelModeMap before = modes;
    if (!vorn::apply_channel_mode_change(support, modes, tokens, vorn::ModeStrictness::Strict)) {
        check(modes == before);
    }
    vorn::ChannelModeMap lenient;
    check(vorn::apply_channel_mode_change(support, lenient, tokens, vorn::ModeStrictness::Lenient));
    const auto list = vorn::channel_mode_list(lenient);
    check(list.size() == lenient.size());
    check(std::is_sorted(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.mode < b.mode; }));
}

void check_names(const vorn::ServerSupport& support, std::string_view names) {
    constexpr std::size_t kLimit = 50;
    constexpr auto kMapping = vorn::Casemapping::Rfc1459;
    vorn::MemberTables tables;
    vorn::MemberList& list = tables[std::string("#a")];
    vorn::parse_names_list(support, list, names, kLimit);
    check(list.size() <= kLimit);
    const auto members = list.members();
    const vorn::NameTable joined = {{"#a", "#A"}};
    for (const auto& member : members) {
        check(!member.nickname.empty());
        check(member.nickname.find(' ') == std::string::npos);
        check(vorn::channels_with_member(tables, joined, kMapping, member.nickname).size() == 1);
        vorn::track_member_event(tables, kMapping,
                                 {vorn::MemberModeEvent{"#a", member.nickname, U'o', true}});
    }
    for (const auto& member : members) {
        vorn::track_member_event(
            tables, kMapping,
            {vorn::MemberRenamedEvent{member.nickname, "x" + member.nickname, {}}});
        vorn::track_member_event(tables, kMapping,
                                 {vorn::MemberQuitEvent{"x" + member.nickname, "", {}}});
    }
    check(tables.at("#a").empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto lines = split(input, '\n');
    lines.resize(std::max<std::size_t>(lines.size(), 4));

    vorn::ServerSupport support = vorn::default_server_support();
    for (const auto& token : split(lines[0], ' ')) {
        vorn::apply_support_token(support, token);
    }
    (void)vorn::detect_mute(support);
    check(vorn::mode_support_of(support) == support.modes);

    check_modes(support, split(lines[1], ' '));
    check_names(support, lines[2]);

    const std::string channel = vorn::status_target_channel(support.prefixes, lines[3]);
    check(channel.empty() || channel.front() == '#' || channel.front() == '&');
    check(std::string_view(lines[3]).ends_with(channel));
    return 0;
}
