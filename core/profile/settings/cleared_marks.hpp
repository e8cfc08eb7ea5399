// The "cleared" marks of the mentions and channel-monitor feeds.
//
// Clearing a feed hides every line it holds now without deleting any: the
// mark is the highest message id ever assigned at that moment, and the feed
// shows only lines above it. Message ids are never reused, so a mark keeps
// its meaning after lines are deleted.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// Stores the highest message id ever assigned (0 before the first line)
// under `key`.
Result<void, ProfileError> store_cleared_mark(ProfileStore& store, std::string_view key);

// The mark under `key`, 0 when none was stored; Invalid when the stored value
// is not one JSON integer.
Result<std::int64_t, ProfileError> read_cleared_mark(ProfileStore& store, std::string_view key);

Result<void, ProfileError> store_mentions_cleared(ProfileStore& store);
Result<void, ProfileError> store_monitor_cleared(ProfileStore& store);

}  // namespace vorn
