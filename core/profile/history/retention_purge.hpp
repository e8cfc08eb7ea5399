// The retention purge of the message history: lines older than a confirmed
// retention period are deleted when the profile opens, before a line is
// stored and when a period is set.
//
// Until the user confirms a retention policy nothing is purged, whatever
// period the settings row shows.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/history/history_settings.hpp"

namespace vorn {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Deletes the lines of every server created more than `days` days before now.
// Returns the number of lines deleted; Invalid "System clock is invalid." for
// a clock before 1970.
Result<std::uint64_t, ProfileError> purge_expired_messages(ProfileStore& store, std::uint32_t days,
                                                           const WallClock& clock);

// Purges by the saved history settings when a period is set and confirmed;
// 0 otherwise. Saving on or off plays no part.
Result<std::uint64_t, ProfileError> apply_retention(ProfileStore& store, const WallClock& clock);
// The same under settings the caller has just read in its transaction.
Result<std::uint64_t, ProfileError> apply_retention(ProfileStore& store,
                                                    const HistorySettings& settings,
                                                    const WallClock& clock);

}  // namespace vorn
