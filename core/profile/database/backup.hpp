// Verified copies of the profile and the schema upgrade they protect.
//
// A copy is a complete SQLite database beside the profile, named
// "<file>.<label>.<nanoseconds since 1970>". It is written under a temporary
// name, verified and flushed, and only then given its final name, so that a
// file bearing a backup name always verified when it was written. The upgrade
// takes one "backup" copy before it migrates and, when the migration fails, a
// "failed" copy of the unchanged file.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <thread>

#include "core/base/result.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/migrations.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {

inline constexpr std::string_view kBackupLabel = "backup";
inline constexpr std::string_view kFailedLabel = "failed";

// Pages copied per step of SQLite's online backup, and the pause after each
// step that leaves pages to copy or finds the source busy.
inline constexpr int kBackupPagesPerStep = 64;
inline constexpr std::chrono::milliseconds kBackupPause{10};

// How the online backup advances. Tests replace `step` and `pause` to
// simulate a source that stays busy without waiting for real.
struct BackupCopier {
    std::function<int(sqlite3_backup*, int pages)> step = sqlite3_backup_step;
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
    };
    // A source busy or locked for this long in all fails the copy with Backup.
    std::chrono::milliseconds busy_limit{kBusyTimeoutMs};
};

struct BackupOptions {
    WallClock clock = system_wall_clock();
    BackupCopier copier;
};

// Writes a verified copy of `source`'s main database beside `database` under
// `label` and returns its path.
Result<std::filesystem::path, ProfileError> backup_database(SqliteConnection& source,
                                                            const std::filesystem::path& database,
                                                            std::string_view label,
                                                            const BackupOptions& options = {});

struct UpgradeOptions {
    BackupOptions backup;
    // Replaced only by tests that need a migration to fail.
    std::span<const MigrationStep> steps = migration_steps();
};

// Upgrades the profile at `database` from a schema version 1 to 11 to the
// current one, around a verified "backup" copy whose path it returns. On a
// failed migration the file is unchanged and a "failed" copy is written. After
// a success older "backup" copies are pruned to the newest three; a pruning
// failure only writes a line to standard error.
Result<std::filesystem::path, ProfileError> upgrade_profile_with_backup(
    const std::filesystem::path& database, const UpgradeOptions& options = {});

}  // namespace vorn
