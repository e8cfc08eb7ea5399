// Writing verified copies of the profile and the upgrade wrapped in them.
//
// During the upgrade the read-write connection holds SQLite's write lock from
// "BEGIN IMMEDIATE" until the migration ends, so the read-only connection
// copies exactly the state the migration starts from and nothing can change
// in between.
#include "core/profile/database/backup.hpp"

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>

#include "core/profile/database/backup_files.hpp"
#include "core/profile/database/database_verification.hpp"
#include "core/profile/database/file_system.hpp"
#include "core/profile/database/schema.hpp"

namespace vorn {
namespace {

constexpr int kCopyFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

struct BackupFinisher {
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

bool is_busy(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// "<file>.<label>.<nanoseconds>", the time read once, when the copy starts.
Result<std::string, ProfileError> backup_name(const std::filesystem::path& database,
                                              std::string_view label, const WallClock& clock) {
    const auto since_epoch = clock().time_since_epoch();
    if (since_epoch.count() < 0) {
        return fail(ProfileError::backup(std::string(kBackupContextClock)));
    }
    const auto file_name = file_name_text(database);
    if (!file_name) {
        return fail(ProfileError::backup(std::string(kBackupContextPath)));
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
    return *file_name + "." + std::string(label) + "." +
           std::to_string(static_cast<std::uint64_t>(nanoseconds.count()));
}

// SQLite's online backup of `source` into `target`, bounded while busy.
Result<void, ProfileError> copy_pages(SqliteConnection& source, SqliteConnection& target,
                                      const BackupCopier& copier) {
    std::unique_ptr<sqlite3_backup, BackupFinisher> backup(
        sqlite3_backup_init(target.handle(), "main", source.handle(), "main"));
    if (!backup) {
        return fail(target.last_error());
    }
    std::chrono::milliseconds busy_for{0};
    for (;;) {
        const int code = copier.step(backup.get(), kBackupPagesPerStep);
        if (code == SQLITE_DONE) {
            break;
        }
        if (is_busy(code)) {
            if (busy_for >= copier.busy_limit) {
                return fail(ProfileError::backup(std::string(kBackupContextBusy)));
            }
            busy_for += kBackupPause;
        } else if (code != SQLITE_OK) {
            // A failed step leaves no message on either connection.
            return fail(database_error(nullptr, code));
        }
        copier.pause(kBackupPause);
    }
    const int finished = sqlite3_backup_finish(backup.release());
    if (finished != SQLITE_OK) {
        return fail(database_error(target.handle(), finished));
    }
    return {};
}

// Copies into the fresh file at `path`, verifies the copy and flushes it.
Result<void, ProfileError> write_copy(SqliteConnection& source, const std::filesystem::path& path,
                                      std::int64_t expected_version, const BackupCopier& copier) {
    auto target = SqliteConnection::open(path, kCopyFlags);
    if (!target) {
        return fail(std::move(target).error());
    }
    if (auto copied = copy_pages(source, *target, copier); !copied) {
        return copied;
    }
    // The copy carries the source's write-ahead-log mark in its header; in the
    // rollback journal it opens read-only on its own, with nothing beside it.
    if (auto rolled_back = target->execute("PRAGMA journal_mode=DELETE"); !rolled_back) {
        return rolled_back;
    }
    if (auto verified = verify_database(*target, expected_version); !verified) {
        return verified;
    }
    target->close();
    return sync_file(path);
}

}  // namespace

Result<std::filesystem::path, ProfileError> backup_database(SqliteConnection& source,
                                                            const std::filesystem::path& database,
                                                            std::string_view label,
                                                            const BackupOptions& options) {
    auto expected_version = source.user_version();
    if (!expected_version) {
        return fail(std::move(expected_version).error());
    }
    auto name = backup_name(database, label, options.clock);
    if (!name) {
        return fail(std::move(name).error());
    }
    const auto folder = folder_of(database);
    const auto path = folder / *name;
    // Never a backup name: a crash mid-copy leaves nothing that looks verified.
    const auto partial = folder / (*name + ".partial");
    if (auto created = create_new_file(partial); !created) {
        return fail(std::move(created).error());
    }
    auto written = write_copy(source, partial, *expected_version, options.copier);
    if (written) {
        written = rename_without_replacing(partial, path);
    }
    if (!written) {
        (void)remove_file(partial);
        return fail(std::move(written).error());
    }
    if (auto synced = sync_folder(folder); !synced) {
        (void)remove_file(path);
        return fail(std::move(synced).error());
    }
    return path;
}

namespace {

// After a failed migration: a verified copy of the unchanged file, then a
// check of the file itself; the migration's error unless one of those fails.
ProfileError record_failed_migration(SqliteConnection& connection,
                                     const std::filesystem::path& database, std::int64_t version,
                                     ProfileError migration_error, const BackupOptions& options) {
    if (auto copy = backup_database(connection, database, kFailedLabel, options); !copy) {
        return std::move(copy).error();
    }
    if (auto verified = verify_database(connection, version); !verified) {
        return std::move(verified).error();
    }
    return migration_error;
}

}  // namespace

Result<std::filesystem::path, ProfileError> upgrade_profile_with_backup(
    const std::filesystem::path& database, const UpgradeOptions& options) {
    auto connection = SqliteConnection::open(database, SQLITE_OPEN_READWRITE);
    if (!connection) {
        return fail(std::move(connection).error());
    }
    if (auto set = connection->set_busy_timeout(kBusyTimeoutMs); !set) {
        return fail(std::move(set).error());
    }
    auto version = connection->user_version();
    if (!version) {
        return fail(std::move(version).error());
    }
    if (*version < 1 || *version >= kCurrentSchemaVersion) {
        return fail(ProfileError::unsupported_schema(*version));
    }
    if (auto refused = refuse_foreign_objects(*connection); !refused) {
        return fail(std::move(refused).error());
    }
    auto transaction = Transaction::begin(*connection, TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto copy = [&]() -> Result<std::filesystem::path, ProfileError> {
        auto source = SqliteConnection::open(database, SQLITE_OPEN_READONLY);
        if (!source) {
            return fail(std::move(source).error());
        }
        return backup_database(*source, database, kBackupLabel, options.backup);
    }();
    if (!copy) {
        return fail(std::move(copy).error());
    }
    auto migrated =
        migrate_schema(*connection, std::move(transaction).value(), *version, options.steps);
    if (!migrated) {
        return fail(record_failed_migration(*connection, database, *version,
                                            std::move(migrated).error(), options.backup));
    }
    if (!prune_backups(database)) {
        std::cerr << "Could not remove an older profile backup.\n";
    }
    return copy;
}

}  // namespace vorn
