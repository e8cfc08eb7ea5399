// Recording a server's announced casemapping and re-keying what the profile
// stores under folded names (lines, drafts, closed conversations, display
// spellings), so that later lookups under the new mapping still find them.
//
// Names are folded again, never unfolded: a stored name keeps whatever an
// earlier mapping did to it. Display spellings are folded afresh.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/irc/casemap.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// Nothing changes when the mapping is the recorded one. Invalid "Server not
// found." for an unknown server. Everything changes together or not at all.
Result<void, ProfileError> apply_casemapping(ProfileStore& store, std::int64_t server_id,
                                             Casemapping mapping);

}  // namespace vorn
