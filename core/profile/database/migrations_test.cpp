// Upgrading every older schema version and verifying databases, on fixture
// files that the sqlite3 shell builds.
#include "core/profile/database/migrations.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/profile/database/backup.hpp"
#include "core/profile/database/backup_files.hpp"
#include "core/profile/database/database_verification.hpp"
#include "core/profile/database/profile_store.hpp"
#include "tests/support/profile_fixtures.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::file_digest;
using test::fixture_sql;
using test::query_one;
using test::query_rows;
using test::run_sqlite3;
using test::schema_shape;
using test::TempFolder;

// Every row of every table, in the columns the table had at `path`.
std::vector<std::string> all_rows(const std::filesystem::path& path,
                                  const std::filesystem::path& columns_from) {
    // Tables and columns are read from `columns_from` and rows from `path`. A migrated file can
    // thus be compared with its original: tables and columns that the migration added do not show
    // up as differences.
    std::vector<std::string> rows;
    for (const auto& table :
         query_rows(columns_from,
                    "SELECT name FROM sqlite_master WHERE type='table' AND name "
                    "NOT LIKE 'sqlite_%' ORDER BY name")) {
        std::string columns;
        for (const auto& name :
             query_rows(columns_from, "SELECT name FROM pragma_table_info('" + table + "')")) {
            // Columns "id" and "name" give "id, name"; the first one gets no separator.
            columns += (columns.empty() ? "" : ", ") + name;
        }
        // Ordering by rowid makes the lists of two files comparable entry by entry, and the table
        // prefix keeps equal rows of different tables apart.
        for (const auto& row :
             query_rows(path, "SELECT " + columns + " FROM " + table + " ORDER BY rowid")) {
            rows.push_back(table + ": " + row);
        }
    }
    return rows;
}

// EXPECT rather than ASSERT, because GoogleTest's ASSERT macros only work in functions that return
// void. After a failed build the test goes on with whatever file is there.
std::filesystem::path migration_fixture(const TempFolder& folder, int version) {
    const auto path = folder / "profile.db";
    EXPECT_TRUE(run_sqlite3(path, fixture_sql(version)));
    return path;
}

std::vector<std::string> profile_folder_names(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename());
    }
    // directory_iterator lists entries in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// A newly created store supplies the expected schema shape, so the upgrade path and the fresh path
// are held to the same result. Each round then upgrades one fixture and checks the backup, the
// migrated file and the ids of new lines.
TEST(MigrationTest, EveryOlderVersionReachesTheCurrentSchema) {
    TempFolder fresh_folder;
    const auto fresh = fresh_folder / "profile.db";
    ASSERT_TRUE(ProfileStore::open(fresh));
    const auto expected_shape = schema_shape(fresh);

    for (int version = 1; version <= 11; ++version) {
        SCOPED_TRACE("from version " + std::to_string(version));
        TempFolder folder;
        const auto path = migration_fixture(folder, version);
        // The upgrade changes `path` in place, so this copy keeps the old table and column lists
        // for the comparisons below.
        const auto original = folder / "original.db";
        std::filesystem::copy_file(path, original);
        const auto rows_before = all_rows(path, original);

        auto backup = upgrade_profile_with_backup(path);
        ASSERT_TRUE(backup) << backup.error().debug_text();
        EXPECT_EQ(classify_backup_name(path, backup->filename().native()),
                  std::optional<std::string_view>("backup"));
        // The backup must still be at the old version with the old rows, which shows it was taken
        // before any step ran.
        EXPECT_EQ(query_one(*backup, "PRAGMA user_version"), std::to_string(version));
        EXPECT_EQ(all_rows(*backup, original), rows_before);

        EXPECT_EQ(schema_shape(path), expected_shape);
        EXPECT_EQ(all_rows(path, original), rows_before);
        EXPECT_EQ(query_one(path, "PRAGMA integrity_check"), "ok");
        // Step 3 runs only for files from versions 1 and 2, which are expected to end with a
        // different settings row from later ones.
        EXPECT_EQ(query_one(path, "SELECT * FROM history_settings"),
                  version < 3 ? "1|1|90|0" : "1|0|30|1");
        // The second server is "ascii" only in files that start at version 6 or later; files from
        // versions 1 to 5 pass through step 6 and are expected to have "rfc1459" for both servers.
        EXPECT_EQ(
            query_rows(path,
                       "SELECT casemapping, removed, parent_id, netid FROM servers "
                       "ORDER BY id"),
            (std::vector<std::string>{"rfc1459|0|NULL|NULL", (version < 6 ? "rfc1459" : "ascii") +
                                                                 std::string("|0|NULL|NULL")}));
        if (version < 10) {
            EXPECT_EQ(query_one(path, "SELECT group_concat(details) FROM servers"), "{},{}");
        }

        // Ids are never reused, also after the newest line is deleted.
        auto store = ProfileStore::open(path);
        ASSERT_TRUE(store) << store.error().debug_text();
        ASSERT_TRUE(store->execute(
            "DELETE FROM messages WHERE id=42; INSERT INTO messages (server_id, buffer, sender, "
            "text, created_at) VALUES (1, '#vorn', 'me', 'new', 1800000000)"));
        EXPECT_EQ(store->last_insert_rowid(), version == 1 ? 1 : 43);
    }
}

// The file is at version 5 but the caller claims 4, as if another connection had upgraded it in
// between. The error carries the version found, 5, and the file must stay byte for byte the same.
TEST(MigrationTest, ChangedVersionIsRefused) {
    TempFolder folder;
    const auto path = migration_fixture(folder, 5);
    const auto before = file_digest(path);
    auto connection = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(connection);
    auto transaction = Transaction::begin(*connection, TransactionKind::Immediate);
    ASSERT_TRUE(transaction);
    auto migrated = migrate_schema(*connection, std::move(transaction).value(), 4);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error(), ProfileError::unsupported_schema(5));
    // The transaction was moved into migrate_schema, so the refusal must also have ended it;
    // otherwise the connection would still hold the write lock.
    EXPECT_FALSE(connection->in_transaction());
    connection->close();
    EXPECT_EQ(file_digest(path), before);
}

// A draft whose server does not exist, added by the last step.
const MigrationStep kOrphanDraftStep = {12, [](std::int64_t) { return true; },
                                        "INSERT INTO drafts VALUES (99, 'x', 'y');"};

// Failure is tried at both ends: in the verification after all steps, and in a step on the way.
// Either way the profile must be unchanged, with a "backup" and a "failed" copy beside it.
TEST(MigrationTest, FailedMigrationKeepsTheFileAndLeavesAFailedCopy) {
    // The orphan step goes after the real ones, so the whole upgrade runs before verification
    // finds the bad row. The cases hold a span into this vector, so it must outlive them and not
    // grow after they are built.
    std::vector<MigrationStep> orphaning(migration_steps().begin(), migration_steps().end());
    orphaning.push_back(kOrphanDraftStep);
    struct Case {
        std::string name;
        int version;
        std::string extra_sql;
        std::span<const MigrationStep> steps;
        ProfileError error;
    };
    // In the second case the version 1 file already has a `drafts` table, so the step that creates
    // it fails with SQLite's own error, passed up unchanged.
    const Case cases[] = {
        {"verification fails", 7, "", orphaning,
         ProfileError::backup(std::string(kBackupContextForeignKey))},
        {"a step fails", 1, "CREATE TABLE drafts (x);", migration_steps(),
         ProfileError::database(SQLITE_ERROR, "table drafts already exists")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = migration_fixture(folder, c.version);
        ASSERT_TRUE(run_sqlite3(path, c.extra_sql));
        // Taken after the extra SQL, so the digest covers the file exactly as the upgrade finds
        // it.
        const auto before = file_digest(path);

        UpgradeOptions options;
        options.steps = c.steps;
        auto upgraded = upgrade_profile_with_backup(path, options);
        ASSERT_FALSE(upgraded);
        EXPECT_EQ(upgraded.error(), c.error);
        EXPECT_EQ(file_digest(path), before);

        auto listed = list_backup_files(path);
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ((*listed)[0].kind, "backup");
        EXPECT_EQ((*listed)[1].kind, "failed");
        for (const auto& copy : *listed) {
            // The failed copy is also at the starting version, not at 12, and the next check
            // expects the original rows in both copies.
            EXPECT_EQ(query_one(folder / copy.name, "PRAGMA user_version"),
                      std::to_string(c.version));
            EXPECT_EQ(all_rows(folder / copy.name, path), all_rows(path, path)) << copy.name;
        }
    }
}

// The source is verified before anything is written: a damaged profile gives an error and leaves
// no copy in the folder.
TEST(MigrationTest, UnsoundSourceIsNeitherCopiedNorMigrated) {
    struct Case {
        std::string name;
        std::string damage;
        std::string context;
    };
    // The second case rewrites only the stored definition of the index. Its entries were built for
    // the old definition, so they no longer match what integrity_check expects from the new one.
    const Case cases[] = {
        {"orphan draft", "INSERT INTO drafts VALUES (99, 'x', 'y');",
         std::string(kBackupContextForeignKey)},
        {"index out of step with its table",
         "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX messages_buffer "
         "ON messages(sender)' WHERE name='messages_buffer';",
         std::string(kBackupContextIntegrity)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = migration_fixture(folder, 5);
        ASSERT_TRUE(run_sqlite3(path, c.damage));
        const auto before = file_digest(path);
        auto upgraded = upgrade_profile_with_backup(path);
        ASSERT_FALSE(upgraded);
        EXPECT_EQ(upgraded.error(), ProfileError::backup(c.context));
        EXPECT_EQ(file_digest(path), before);
        EXPECT_EQ(profile_folder_names(folder), std::vector<std::string>{"profile.db"});
    }
}

TEST(VerificationTest, ChecksIntegrityVersionAndForeignKeys) {
    struct Case {
        std::string name;
        std::string sql;
        std::int64_t expected_version;
        std::optional<std::string> context;
    };
    // A missing context means the check must pass. The orphan line names server 7, which the fresh
    // schema does not have, so it passes integrity and version and fails only at the foreign keys.
    const Case cases[] = {
        {"sound", "", 12, std::nullopt},
        {"other version", "", 11, std::string(kBackupContextIntegrity)},
        {"orphan line",
         "INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (7, 'b', 's', "
         "'t', 1);",
         12, std::string(kBackupContextForeignKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder / "profile.db";
        ASSERT_TRUE(run_sqlite3(path, test::fresh_schema_sql() + c.sql));
        const auto before = file_digest(path);
        // Opened read-only, so the checks must work without write access; the digest at the end
        // confirms the file did not change.
        auto connection = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(connection);
        auto verified = verify_database(*connection, c.expected_version);
        if (c.context) {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), ProfileError::backup(*c.context));
        } else {
            EXPECT_TRUE(verified);
        }
        EXPECT_EQ(file_digest(path), before);
    }
}

}  // namespace
}  // namespace vorn
