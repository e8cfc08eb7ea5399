// The purge of expired history. `created_at` holds whole seconds since 1970,
// so the cut-off is computed in seconds too.
#include "core/profile/retention_purge.hpp"

#include <chrono>
#include <limits>

namespace vorn {
namespace {

// Reads the retention period and its confirmation from the settings row, then deletes the messages
// older than that period. The period is kept as a signed 64-bit value while it is loaded and is
// narrowed only after a range check, because the purge takes an unsigned 32-bit count of days. A
// missing period or confirmation gives 0 deleted lines, while a missing settings row is an error.
constexpr std::int64_t kSecondsPerDay = 86400;

struct RetentionSettings {
    std::optional<std::int64_t> retention_days;
    bool cleanup_confirmed = false;
};

Result<RetentionSettings, ProfileError> load_retention(ProfileStore& store) {
    auto statement = store.prepare(
        "SELECT enabled, retention_days, cleanup_confirmed FROM history_settings WHERE id=1");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // A step that succeeds without a row means that the settings row is absent; this is reported
    // as a database error, not taken as "no retention".
    if (!*row) {
        return fail(ProfileError::database(SQLITE_NOTFOUND, "history settings row missing"));
    }
    // Column indexes count from zero in the SELECT's order. The optional read keeps a NULL period
    // apart from a period of 0 days.
    return RetentionSettings{statement->column_optional_int64(1), statement->column_int64(2) != 0};
}

}  // namespace

Result<std::uint64_t, ProfileError> purge_expired_messages(ProfileStore& store, std::uint32_t days,
                                                           const WallClock& clock) {
    const auto since_epoch = clock().time_since_epoch();
    if (since_epoch.count() < 0) {
        return fail(ProfileError::invalid("System clock is invalid."));
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A period of 0 days puts the cut-off at now, so everything stamped before the current second
    // goes.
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
    auto settings = load_retention(store);
    if (!settings) {
        return fail(std::move(settings).error());
    }
    const auto& days = settings->retention_days;
    if (!days || !settings->cleanup_confirmed) {
        return std::uint64_t{0};
    }
    // Must come before the cast below: -1 would wrap to 4294967295 days, and 4294967296 would wrap
    // to 0 and purge nearly the whole history.
    if (*days < 0 || *days > std::numeric_limits<std::uint32_t>::max()) {
        return fail(ProfileError::database(SQLITE_CONSTRAINT, "retention period out of range"));
    }
    return purge_expired_messages(store, static_cast<std::uint32_t>(*days), clock);
}

}  // namespace vorn
