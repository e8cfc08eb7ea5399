// The session's member tables across channels: applying member events to
// every channel they touch, renaming in the per-channel nickname maps, and
// listing the channels that hold a nickname.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/member_list.hpp"
#include "core/irc/name_collections.hpp"
#include "core/irc/session_event.hpp"

namespace vorn {

// Folded channel name -> the channel's member list. Channels are put in and
// taken out by the session; nothing here adds or drops one.
using MemberTables = std::unordered_map<std::string, MemberList>;

// Applies a member event (joined, updates, left, kicked, quit, renamed,
// mode) to the tables; other events and channels not in the tables are left
// alone.
void track_member_event(MemberTables& tables, Casemapping mapping, const SessionEvent& event);

// In every channel whose map holds the old nickname, the entry is replaced
// by the new nickname under its folded form.
void rename_in_folded_map(NestedNameTable& maps, Casemapping mapping, std::string_view old_nickname,
                          const std::string& new_nickname);

// The joined names of the channels whose list holds the nickname, in
// ascending byte order; channels missing from `joined` are left out.
std::vector<std::string> channels_with_member(const MemberTables& tables, const NameTable& joined,
                                              Casemapping mapping, std::string_view nickname);

}  // namespace vorn
