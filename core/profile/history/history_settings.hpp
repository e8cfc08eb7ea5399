// Whether new lines are saved, how long saved lines are kept, and clearing.
//
// A retention period removes or refuses lines only once the user confirmed a
// policy: a new profile shows 90 days but keeps everything until then. The
// purge itself lives in retention_purge.hpp; clearing reports the highest
// message id ever assigned, so that views can hide exactly what was removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

inline constexpr std::uint32_t kMaxRetentionDays = 36500;

struct HistorySettings {
    bool enabled = true;
    std::optional<std::uint32_t> retention_days;  // none: kept without limit
    bool cleanup_confirmed = false;

    bool operator==(const HistorySettings&) const = default;
};

struct ClearedMessages {
    std::uint64_t count = 0;
    // The highest message id ever assigned when the clearing began; none when
    // no line was ever stored in this profile.
    std::optional<std::int64_t> through_id;

    bool operator==(const ClearedMessages&) const = default;
};

// The one settings row; a missing row is a Database error.
Result<HistorySettings, ProfileError> load_history_settings(ProfileStore& store);

// Switches saving of new lines; saved lines are not touched.
Result<void, ProfileError> set_history_saving(ProfileStore& store, bool enabled);

// Sets and confirms the retention period (none: unlimited) and purges at once
// what it expires; returns the number of lines purged. Invalid "Confirm the
// retention policy before applying it." or "Retention must be between 1 and
// 36500 days.".
Result<std::uint64_t, ProfileError> set_retention_policy(
    ProfileStore& store, std::optional<std::uint32_t> days, bool confirmed,
    const WallClock& clock = system_wall_clock());

// Deletes one conversation's lines and opens it if it was closed; its draft
// and display spelling stay. Invalid "Confirm before clearing this
// conversation.".
Result<ClearedMessages, ProfileError> clear_buffer_history(ProfileStore& store,
                                                           std::int64_t server_id,
                                                           std::string_view buffer, bool confirmed);

// Deletes every line of every server; closed conversations without a draft
// leave the closed list. Invalid "Confirm before clearing local history.".
Result<ClearedMessages, ProfileError> clear_all_history(ProfileStore& store, bool confirmed);

// The highest message id ever assigned, from sqlite_sequence; none before the
// first line.
Result<std::optional<std::int64_t>, ProfileError> highest_message_id(ProfileStore& store);

}  // namespace vorn
