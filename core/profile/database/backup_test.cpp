// Verified copies, the upgrade around them, pruning, listing and deleting,
// on real files; a second process holds the write lock where a test needs a
// busy database.
#include "core/profile/database/backup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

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
using test::run_sqlite3;
using test::TempFolder;

using Names = std::vector<std::string>;

// Sorted because a directory iterator promises no order. The tests compare the complete listing,
// so a leftover temporary file or journal fails them too.
Names folder_names(const std::filesystem::path& folder) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The answer never moves, so a test knows the number in a copy's name beforehand. The conversion
// compiles only where the system clock counts in nanoseconds or finer.
WallClock clock_at(std::int64_t nanoseconds) {
    return [nanoseconds] {
        return std::chrono::system_clock::time_point(std::chrono::nanoseconds(nanoseconds));
    };
}

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros cannot be used in a function that returns a
// value.
std::filesystem::path fixture(const TempFolder& folder, int version) {
    const auto path = folder / "profile.db";
    EXPECT_TRUE(run_sqlite3(path, fixture_sql(version)));
    return path;
}

// The temporary stream closes at the end of the statement, so the text is written out before the
// caller goes on.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(BackupTest, WritesAVerifiedPrivateCopy) {
    TempFolder folder;
    const auto path = fixture(folder, 5);
    auto source = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(source);
    BackupOptions options;
    options.clock = clock_at(1'700'000'000'123'456'789);
    auto copy = backup_database(*source, path, kBackupLabel, options);
    ASSERT_TRUE(copy) << copy.error().debug_text();
    EXPECT_EQ(*copy, folder / "profile.db.backup.1700000000123456789");
    struct stat info {};
    ASSERT_EQ(::stat(copy->c_str(), &info), 0);
    // Only the owner may read or write the copy, which holds the same private data as the profile.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The copy keeps the schema version of its source; copying alone upgrades nothing.
    EXPECT_EQ(query_one(*copy, "PRAGMA user_version"), "5");
    EXPECT_EQ(query_one(*copy, "SELECT group_concat(id) FROM messages"), "3,7,42");
    EXPECT_EQ(folder_names(folder.path()),
              (Names{"profile.db", "profile.db.backup.1700000000123456789"}));
}

TEST(BackupTest, RefusedCopiesLeaveNothingBehind) {
    struct Case {
        std::string name;
        // What the clock answers, in nanoseconds since 1970; -1 lies just before the epoch and has
        // no valid backup number.
        std::int64_t now;
        bool without_file_name;
        bool name_taken;
        ProfileError::Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {"clock before 1970", -1, false, false, ProfileError::Kind::Backup, "clock"},
        {"path without a file name", 5, true, false, ProfileError::Kind::Backup, "path"},
        {"name already taken", 5, false, true, ProfileError::Kind::Io, "rename: File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = fixture(folder, 5);
        // The clock answers 5 in this case, so this is exactly the final name the copy will want.
        const auto taken = folder / "profile.db.backup.5";
        if (c.name_taken) {
            write_text(taken, "mine");
        }
        const auto before = folder_names(folder.path());
        auto source = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(source);
        BackupOptions options;
        options.clock = clock_at(c.now);
        // Appending an empty component leaves a trailing separator, and such a path has an empty
        // filename().
        auto copy = backup_database(*source, c.without_file_name ? folder.path() / "" : path,
                                    kBackupLabel, options);
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error().kind, c.kind);
        EXPECT_EQ(copy.error().message, c.message);
        EXPECT_EQ(folder_names(folder.path()), before);
        // The file already there must keep its content: the final rename may not replace it.
        if (c.name_taken) {
            std::ifstream in(taken);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
        }
    }
}

// The pauses sit behind a shared pointer because the copier is copied into the options; the copy
// then still records into the vector the test reads.
struct BusySeam {
    BackupCopier copier;
    std::shared_ptr<std::vector<std::chrono::milliseconds>> pauses =
        std::make_shared<std::vector<std::chrono::milliseconds>>();
};

BusySeam step_answering(int code) {
    BusySeam seam;
    // SQLite's step is never called, so no page is copied and the same code comes back each time.
    seam.copier.step = [code](sqlite3_backup*, int) { return code; };
    // Records the pause instead of sleeping, which lets a long wait run through at once. The
    // closure holds its own shared pointer, so it stays usable when the rest of the seam is gone.
    seam.copier.pause = [pauses = seam.pauses](std::chrono::milliseconds pause) {
        pauses->push_back(pause);
    };
    return seam;
}

TEST(BackupTest, BusySourceWaitsOnlyUpToTheBusyTimeout) {
    struct Case {
        int step_result;
        ProfileError error;
        std::size_t pauses;
    };
    // The 500 pauses of 10 ms make 5000 ms of waiting before the copy gives up. The shared-cache
    // code is an extended form of SQLITE_LOCKED and has to be recognised as such; a read error is
    // no reason to wait and fails without a pause.
    const Case cases[] = {
        {SQLITE_BUSY, ProfileError::backup(std::string(kBackupContextBusy)), 500},
        {SQLITE_LOCKED_SHAREDCACHE, ProfileError::backup(std::string(kBackupContextBusy)), 500},
        {SQLITE_IOERR_READ, ProfileError::database(SQLITE_IOERR_READ, "disk I/O error"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step_result);
        TempFolder folder;
        const auto path = fixture(folder, 5);
        auto source = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(source);
        const auto seam = step_answering(c.step_result);
        // Only the step and the pause are replaced; busy_limit keeps its default, which is the
        // limit under test.
        auto copy =
            backup_database(*source, path, kBackupLabel, {system_wall_clock(), seam.copier});
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error().kind, c.error.kind);
        EXPECT_EQ(copy.error().code, c.error.code);
        EXPECT_EQ(copy.error().message, c.error.message);
        EXPECT_EQ(seam.pauses->size(), c.pauses);
        EXPECT_TRUE(std::all_of(seam.pauses->begin(), seam.pauses->end(),
                                [](auto pause) { return pause == kBackupPause; }));
        // The unfinished temporary copy must be gone after a failure as well.
        EXPECT_EQ(folder_names(folder.path()), Names{"profile.db"});
    }
}

TEST(BackupTest, UpgradeWithABusySourceFailsCleanly) {
    TempFolder folder;
    const auto path = fixture(folder, 5);
    const auto before = file_digest(path);
    UpgradeOptions options;
    // Only the copier is kept from the seam here; its pause closure keeps the recorded vector
    // alive.
    options.backup.copier = step_answering(SQLITE_BUSY).copier;
    auto upgraded = upgrade_profile_with_backup(path, options);
    ASSERT_FALSE(upgraded);
    EXPECT_EQ(upgraded.error(), ProfileError::backup(std::string(kBackupContextBusy)));
    EXPECT_EQ(file_digest(path), before);
    // There is no "failed" copy either, as that one belongs to a failed migration and none was
    // started.
    EXPECT_EQ(folder_names(folder.path()), Names{"profile.db"});
    // The write lock went with the failed upgrade.
    auto opened = ProfileStore::open_file(path);
    // The answer names version 5 and not a busy database, which shows both that the lock is free
    // and that the schema is still the old one.
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), ProfileError::upgrade_required(5));
}

// A second process that holds "BEGIN IMMEDIATE" on a database until released.
class LockHolder {
public:
    // Returns only after the child has reported over the ready pipe, so the lock is held or known
    // to have failed before the test goes on. Nothing is ever written to the release pipe: closing
    // the parent's end is the signal to let go.
    explicit LockHolder(const std::filesystem::path& path) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The connection is opened after the fork, because SQLite connections must not be
            // carried from one process into another.
            sqlite3* db = nullptr;
            const bool locked =
                sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            const char answer = locked ? 'L' : 'F';
            (void)!::write(ready[1], &answer, 1);
            // This read blocks until the parent closes its end and then returns 0. The child
            // leaves through _exit, which runs none of the test program's exit handlers, and its
            // end releases the lock.
            char ignored = 0;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char answer = 0;
        // The parent has closed its own write end, so a child that dies without answering makes
        // this read return 0 instead of blocking, and the lock counts as not held.
        m_locked = ::read(ready[0], &answer, 1) == 1 && answer == 'L';
        ::close(ready[0]);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() {
        ::close(m_release);
        // The descriptor is closed before this wait; in the opposite order the child would go on
        // reading and the wait would never end. Waiting also guarantees that the lock is gone when
        // the destructor returns.
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

TEST(BackupTest, UpgradeGivesUpAfterTheBusyTimeout) {
    TempFolder folder;
    const auto path = fixture(folder, 5);
    const auto before = file_digest(path);
    LockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    // Runs with the default options, so this test really waits for the busy timeout.
    auto upgraded = upgrade_profile_with_backup(path);
    ASSERT_FALSE(upgraded);
    // The error is SQLite's own from taking the lock, unlike a source that stays busy during the
    // copy, which gives Backup.
    EXPECT_EQ(upgraded.error().kind, ProfileError::Kind::Database);
    // The low byte of an extended result code is its primary code, so every variant of SQLITE_BUSY
    // matches.
    EXPECT_EQ(upgraded.error().code & 0xff, SQLITE_BUSY);
    EXPECT_EQ(file_digest(path), before);
    EXPECT_EQ(folder_names(folder.path()), Names{"profile.db"});
}

TEST(BackupTest, UpgradeRefusesFilesItCannotUpgrade) {
    struct Case {
        std::string name;
        std::string sql;  // empty: a zero-length file; "-": no file
        std::string text;
        Names files_after;
    };
    // Version 12 is already current, and a zero-length file reads as version 0; both lie outside 1
    // to 11. The missing file must not be created by the attempt. The last case has an upgradable
    // version, but its extra trigger is not part of that schema, so it is refused without leaving
    // a copy.
    const Case cases[] = {
        {"current", test::fresh_schema_sql(), "Unsupported database schema 12", {"profile.db"}},
        {"empty", "", "Unsupported database schema 0", {"profile.db"}},
        {"missing", "-", "Could not access the local database", {}},
        {"older, with a planted trigger",
         test::fixture_sql(5) +
             "CREATE TRIGGER planted AFTER INSERT ON drafts BEGIN DELETE FROM servers; END;",
         "Could not access the local database",
         {"profile.db"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder / "profile.db";
        if (c.sql.empty()) {
            write_text(path, "");
        } else if (c.sql != "-") {
            ASSERT_TRUE(run_sqlite3(path, c.sql));
        }
        auto upgraded = upgrade_profile_with_backup(path);
        ASSERT_FALSE(upgraded);
        EXPECT_EQ(upgraded.error().display_text(), c.text);
        EXPECT_EQ(folder_names(folder.path()), c.files_after);
    }
}

TEST(BackupTest, UpgradePrunesToTheNewestThreeVerifiedCopies) {
    TempFolder folder;
    const auto path = fixture(folder, 5);
    // These are real copies of the fixture, so they verify and count; the text file numbered 5
    // below does not.
    for (const std::string number : {"10", "20", "30", "40"}) {
        std::filesystem::copy_file(path, folder / ("profile.db.backup." + number));
    }
    write_text(folder / "profile.db.backup.5", "not a database");
    std::filesystem::copy_file(path, folder / "profile.db.failed.1");
    std::filesystem::copy_file(path, folder / "elsewhere.db");
    // The link leads to a good database and bears the lowest number, so pruning that followed
    // links would count it and delete it first.
    std::filesystem::create_symlink(folder / "elsewhere.db", folder / "profile.db.backup.1");

    UpgradeOptions options;
    options.backup.clock = clock_at(1000);
    auto upgraded = upgrade_profile_with_backup(path, options);
    ASSERT_TRUE(upgraded) << upgraded.error().debug_text();
    // The verified copies are 10, 20, 30, 40 and the new 1000, of which the oldest two go. The
    // damaged copy, the link and the "failed" copy are neither counted nor removed.
    EXPECT_EQ(folder_names(folder.path()),
              (Names{"elsewhere.db", "profile.db", "profile.db.backup.1", "profile.db.backup.1000",
                     "profile.db.backup.30", "profile.db.backup.40", "profile.db.backup.5",
                     "profile.db.failed.1"}));
}

TEST(BackupTest, PruningReadsNumbersUpTo128Bits) {
    TempFolder folder;
    const auto path = fixture(folder, 5);
    // Forty nines are 10^40 - 1, above 2^128 - 1, which is about 3.4 * 10^38, so this name has no
    // usable number.
    const std::string too_big(40, '9');
    for (const std::string& number : Names{"10", "20", "30", "+8", too_big}) {
        std::filesystem::copy_file(path, folder / ("profile.db.backup." + number));
    }
    ASSERT_TRUE(prune_backups(path));
    // "+8" reads as 8, which makes four candidates: 8, 10, 20 and 30. The lowest goes, and the
    // copy with the oversized number stays although its content verifies.
    EXPECT_EQ(folder_names(folder.path()),
              (Names{"profile.db", "profile.db.backup.10", "profile.db.backup.20",
                     "profile.db.backup.30", "profile.db.backup." + too_big}));
}

TEST(BackupTest, CopiesOfAnOpenProfileUseTheRollbackJournalAndPrune) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    // The store stays open to the end of the test, since closing the last connection would
    // normally move the log into the file and delete it.
    auto store = ProfileStore::open(path);
    ASSERT_TRUE(store);
    // Left in the log, not yet in the file: the copy must still hold it.
    ASSERT_TRUE(store->execute("INSERT INTO settings VALUES ('k', 'v')"));
    ASSERT_TRUE(std::filesystem::exists(folder / "profile.db-wal"));
    for (const std::int64_t number : {10, 20, 30, 40}) {
        auto source = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(source);
        BackupOptions options;
        options.clock = clock_at(number);
        auto copy = backup_database(*source, path, kBackupLabel, options);
        ASSERT_TRUE(copy) << copy.error().debug_text();
    }
    const auto copy = folder / "profile.db.backup.10";
    // Bytes 18 and 19 of the header: 1 for the rollback journal, 2 for the log.
    std::ifstream header(copy, std::ios::binary);
    std::string bytes(20, '\0');
    header.read(bytes.data(), 20);
    EXPECT_EQ(bytes.substr(18, 2), std::string("\x01\x01"));
    {
        // The inner scope closes this connection before the copy is queried again below. Opening
        // it read-only shows that the copy can be read without write access.
        auto read_only = SqliteConnection::open(copy, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(read_only);
        EXPECT_TRUE(verify_database(*read_only, kCurrentSchemaVersion));
    }
    EXPECT_EQ(query_one(copy, "SELECT value FROM settings"), "v");
    ASSERT_TRUE(prune_backups(path));
    // Four copies verified, so only number 10 goes. The log and its shared-memory file belong to
    // the store that is still open.
    EXPECT_EQ(folder_names(folder.path()),
              (Names{"profile.db", "profile.db-shm", "profile.db-wal", "profile.db.backup.20",
                     "profile.db.backup.30", "profile.db.backup.40"}));
}

TEST(BackupFilesTest, ListsOnlyBackupNamedRegularFiles) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    for (const std::string name : {"profile.db.backup.1", "profile.db.backup.10"}) {
        write_text(folder / name, "12345");
    }
    write_text(folder / "profile.db.failed.2", "abc");
    // Near misses: the profile itself, SQLite's side files of the profile and of a copy, and names
    // whose ending is empty or not all digits.
    for (const std::string name :
         {"profile.db", "profile.db.backup.", "profile.db.backup.12a", "profile.db-journal",
          "profile.db.backup.7.partial", "profile.db-wal", "profile.db-shm",
          "profile.db.backup.1-wal", "profile.db.backup.1-shm"}) {
        write_text(folder / name, "x");
    }
    // This directory and the link after it have perfect backup names, so only the check for a
    // regular file keeps them out.
    std::filesystem::create_directory(folder / "profile.db.backup.3");
    std::filesystem::create_symlink(folder / "profile.db.backup.1", folder / "profile.db.backup.4");

    auto listed = list_backup_files(path);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<BackupFile>{{"profile.db.backup.1", "backup", 5},
                                                {"profile.db.backup.10", "backup", 5},
                                                {"profile.db.failed.2", "failed", 3}}));

    // A folder that cannot be read is an error, not an empty list.
    auto missing = list_backup_files(folder / "absent" / "profile.db");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ProfileError::Kind::Io);
}

TEST(BackupFilesTest, DeletesOnlyConfirmedBackupNames) {
    struct Case {
        std::string name;
        Names names;
        bool confirmed;
        // No value means that the request is expected to be carried out and `result` is compared.
        std::optional<std::string> refusal;
        DeletedBackups result;
    };
    // The unconfirmed case has an empty selection, so the refusal can only come from the missing
    // confirmation. 101 names are one over the limit, even though they are all the same. In the
    // mixed case the repeated name is reported once, "failed.9" does not exist and "backup.4" is a
    // link.
    const Case cases[] = {
        {"unconfirmed", {}, false, "Confirm before deleting backups.", {}},
        {"too many", Names(101, "profile.db.backup.1"), true, "Invalid backup selection.", {}},
        {"not a backup",
         {"profile.db.backup.1", "profile.db"},
         true,
         "Invalid backup selection.",
         {}},
        {"escaping the folder", {"../profile.db.backup.1"}, true, "Invalid backup selection.", {}},
        {"mixed",
         {"profile.db.backup.1", "profile.db.failed.2", "profile.db.backup.1",
          "profile.db.failed.9", "profile.db.backup.4"},
         true,
         std::nullopt,
         {{"profile.db.backup.1", "profile.db.failed.2"},
          {"profile.db.failed.9", "profile.db.backup.4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        write_text(folder / "profile.db", "db");
        write_text(folder / "profile.db.backup.1", "1");
        write_text(folder / "profile.db.failed.2", "2");
        write_text(folder / "target", "t");
        std::filesystem::create_symlink(folder / "target", folder / "profile.db.backup.4");
        const auto before = folder_names(folder.path());

        auto deleted = delete_backup_files(folder / "profile.db", c.names, c.confirmed);
        if (c.refusal) {
            ASSERT_FALSE(deleted);
            EXPECT_EQ(deleted.error(), ProfileError::invalid(*c.refusal));
            // A refused request deletes nothing, not even the valid name that stands beside
            // "profile.db" in the selection.
            EXPECT_EQ(folder_names(folder.path()), before);
            continue;
        }
        ASSERT_TRUE(deleted);
        EXPECT_EQ(*deleted, c.result);
        // Both the link and the file it points to are still there.
        EXPECT_EQ(folder_names(folder.path()),
                  (Names{"profile.db", "profile.db.backup.4", "target"}));
    }
}

}  // namespace
}  // namespace vorn
