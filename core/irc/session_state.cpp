// The starting values of a server's state and the words its status is
// written with.
#include "core/irc/session_state.hpp"

#include <utility>

namespace vorn {

std::string_view to_text(SessionStatus status) {
    switch (status) {
        case SessionStatus::Connecting:
            return "connecting";
        case SessionStatus::Connected:
            return "connected";
        case SessionStatus::Reconnecting:
            return "reconnecting";
        case SessionStatus::Disconnected:
            return "disconnected";
    }
    // Each enumerator returns above, so this is reached only for a value outside the enumeration
    // and gives the function a result on that path as well.
    return "disconnected";
}

// What counts is whether a field is set, not what it holds: away set to false marks the member as
// back, and an empty account clears the old one.
void apply_member_update(Member& member, const MemberUpdate& update) {
    if (update.user) {
        member.user = *update.user;
    }
    if (update.host) {
        member.host = *update.host;
    }
    if (update.account) {
        member.account = *update.account;
    }
    if (update.away) {
        member.away = *update.away;
    }
    if (update.bot) {
        member.bot = *update.bot;
    }
}

std::vector<PrefixMode> default_prefixes() {
    // The loop below uses one index for both strings and takes its bound from the modes. Unequal
    // lengths would drop a prefix or read past the end, so they do not compile.
    static_assert(kDefaultPrefixModes.size() == kDefaultPrefixCharacters.size());
    std::vector<PrefixMode> prefixes;
    prefixes.reserve(kDefaultPrefixModes.size());
    for (std::size_t i = 0; i < kDefaultPrefixModes.size(); ++i) {
        // Index 2 pairs 'o' with '@'. The position in the result is the rank, so the order must be
        // kept.
        prefixes.push_back({static_cast<char32_t>(kDefaultPrefixModes[i]),
                            static_cast<char32_t>(kDefaultPrefixCharacters[i])});
    }
    return prefixes;
}

ModeSupport default_mode_support() {
    return ModeSupport{
        .lists = "beI",
        .argument_always = "k",
        .argument_when_set = "l",
        .flags = "imnpst",
        .per_line = 3,
    };
}

// Only these two fields differ from a default-built state; the other starting values come from the
// initialisers in the struct.
SessionState initial_session_state(std::string nickname, Casemapping casemapping) {
    SessionState state;
    state.nickname = std::move(nickname);
    state.casemapping = casemapping;
    return state;
}

}  // namespace vorn
