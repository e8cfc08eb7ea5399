// How many members one server connection may hold: in one channel and in all
// its channels together. The session keeps to them when it reads NAMES
// listings and joins, and the server's state applies a join only within them,
// so that every copy of the member lists (the session's tables, the state and
// the interface's view of it) holds the same members.
#pragma once

#include <cstddef>

namespace vorn {

// A channel's member list grows through joins only up to this many names.
inline constexpr std::size_t kChannelMemberLimit = 100000;

// Members held across all the channels of one connection. The per-channel
// limit alone lets a server grow memory without end by putting the client in
// more and more full channels. The largest networks have well under 100000
// users online, and even a client in all of their biggest channels holds far
// fewer memberships than this.
inline constexpr std::size_t kSessionMemberLimit = 250000;

}  // namespace vorn
