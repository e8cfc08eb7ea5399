// Reading the changes a MODE line carries and keeping a channel's own modes.
//
// A mode text is walked letter by letter, each letter taking its argument by
// the class the server announced for it (status, list, always, when set,
// flag), so the three readers below stay in step on which argument belongs
// to which letter even though each keeps only the changes it is about:
// status changes of members, list changes (bans, exceptions, invitations),
// and the channel's key, limit and flags.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/irc/server_support.hpp"
#include "core/irc/session_state.hpp"

namespace vorn {

struct ModeChange {
    char32_t mode = 0;
    bool adding = true;
    std::string argument;  // the nickname or mask the change applies to

    bool operator==(const ModeChange&) const = default;
};

// The class B, C and D modes set on one channel, by letter, ordered by code
// point.
using ChannelModeMap = std::map<char32_t, std::string>;

// What to do when a letter that needs an argument finds none left: give up
// on the whole line (a live MODE change that is not understood must not
// corrupt the known modes) or take the empty text (a mode reply that lists
// modes without their secret arguments).
enum class ModeStrictness { Strict, Lenient };

// `tokens` are a MODE line's parameters after its target: the mode text,
// then the arguments.

// Status changes, each with its nickname; a status letter without an
// argument gives nothing.
std::vector<ModeChange> parse_member_mode_changes(const ServerSupport& support,
                                                  std::span<const std::string> tokens);

// List changes, each with its mask, up to the first list letter without an
// argument.
std::vector<ModeChange> parse_list_mode_changes(const ServerSupport& support,
                                                std::span<const std::string> tokens);

// Applies the class B, C and D changes to `modes`; false (with `modes`
// untouched) only when a strict change runs out of arguments.
bool apply_channel_mode_change(const ServerSupport& support, ChannelModeMap& modes,
                               std::span<const std::string> tokens, ModeStrictness strictness);

// The modes in ascending order of letter.
std::vector<ChannelMode> channel_mode_list(const ChannelModeMap& modes);

}  // namespace vorn
