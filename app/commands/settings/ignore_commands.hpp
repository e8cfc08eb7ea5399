// A server's ignore list: kept in the profile and, while the server runs, in
// its session's live list, which is replaced whole after every change so the
// change holds at once, without a reconnection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/profile_state.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/profile/servers/ignore_list.hpp"

namespace vorn {

// By nick, then channel, letter case ignored. An id without entries, known
// or not, has an empty list.
Result<std::vector<IgnoreEntry>> list_ignores(std::uint64_t id, const Profile& profile);

// An empty channel covers the whole server. The profile is written first; a
// server that is not running simply reads the new list when it next starts.
Result<void> add_ignore(std::uint64_t id, const std::string& nick, const std::string& channel,
                        const Profile& profile, Sessions& sessions);
Result<void> remove_ignore(std::uint64_t id, const std::string& nick, const std::string& channel,
                           const Profile& profile, Sessions& sessions);

}  // namespace vorn
