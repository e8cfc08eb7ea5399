// Reading RPL_NAMREPLY (353) entries into members: status prefixes (any
// number, as multi-prefix sends them) become mode letters, and an entry may
// carry the user and host (userhost-in-names).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/member_list.hpp"
#include "core/irc/server_support.hpp"
#include "core/irc/session_state.hpp"

namespace vorn {

// The status mode letters of a run of prefix characters, in their order;
// each character gives the mode of the first prefix that shows it.
std::string prefix_modes_of(const std::vector<PrefixMode>& prefixes, std::string_view characters);

// One NAMES entry, «@+nick!user@host» or «nick»; none when the nickname is
// empty. Service nicknames are bots while the server has no bot mode.
std::optional<Member> parse_names_entry(const std::vector<PrefixMode>& prefixes,
                                        bool bot_mode_announced, std::string_view entry);

// Appends the members of one NAMES line's names text, at most `limit` of
// them; returns the entries left unread.
std::string_view parse_names_list(const ServerSupport& support, MemberList& members,
                                  std::string_view names, std::size_t limit);

// The first entry of a names text whose nickname is equal to `nickname`
// under `mapping`, or none.
std::optional<Member> find_names_entry(const ServerSupport& support, std::string_view names,
                                       std::string_view nickname, Casemapping mapping);

}  // namespace vorn
