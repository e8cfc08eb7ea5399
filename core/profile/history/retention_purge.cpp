// The purge of expired history. `created_at` holds whole seconds since 1970,
// so the cut-off is computed in seconds too.
#include "core/profile/history/retention_purge.hpp"

#include <chrono>

namespace vorn {

// Deletes messages older than a retention period and reports how many went. The short overload
// reads the saved settings and hands them to the longer one, which decides whether a purge is due
// and passes the period to the delete. Errors from the store travel back unchanged, and a period
// that is unset or unconfirmed yields 0 without reading the clock.
Result<std::uint64_t, ProfileError> purge_expired_messages(ProfileStore& store, std::uint32_t days,
                                                           const WallClock& clock) {
    const auto since_epoch = clock().time_since_epoch();
    // Tested before the cast to seconds, which rounds toward zero: half a second before 1970 would
    // become 0 and pass.
    if (since_epoch.count() < 0) {
        return fail(ProfileError::invalid("System clock is invalid."));
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // With now = 1000000 and 2 days the cut-off is 827200; a line stamped exactly 827200 stays,
    // since the delete compares with a strict less-than.
    const std::int64_t cutoff = now - static_cast<std::int64_t>(days) * kSecondsPerDay;
    auto statement = store.prepare("DELETE FROM messages WHERE created_at < ?1");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    if (auto done = statement->bind(1, cutoff).run(); !done) {
        return fail(std::move(done).error());
    }
    return static_cast<std::uint64_t>(store.changes());
}

Result<std::uint64_t, ProfileError> apply_retention(ProfileStore& store, const WallClock& clock) {
    const auto settings = load_history_settings(store);
    if (!settings) {
        return fail(settings.error());
    }
    return apply_retention(store, *settings, clock);
}

Result<std::uint64_t, ProfileError> apply_retention(ProfileStore& store,
                                                    const HistorySettings& settings,
                                                    const WallClock& clock) {
    const auto& days = settings.retention_days;
    if (!days || !settings.cleanup_confirmed) {
        return std::uint64_t{0};
    }
    return purge_expired_messages(store, *days, clock);
}

}  // namespace vorn
