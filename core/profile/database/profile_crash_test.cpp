// Crash safety: a child process is killed with SIGKILL at every file write,
// truncation, flush or deletion SQLite makes during an upgrade, a write or a
// clear, one kill point per run, and the file it leaves must open, pass the
// integrity checks and hold either the old or the new state.
//
// The kill points come from a small VFS wrapped around SQLite's default one,
// registered only inside the forked child.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/profile/database/backup.hpp"
#include "core/profile/database/backup_files.hpp"
#include "core/profile/database/database_verification.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/history/history_settings.hpp"
#include "tests/support/profile_fixtures.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::run_sqlite3;
using test::TempFolder;

// Replays one scenario again and again, each time in a fresh child that dies one file operation
// later than the last. The child registers a wrapper as SQLite's default VFS; calls that change a
// file pass through tick(), which counts down and kills before the real call is made. The parent
// waits, reopens what is left without any wrapper and checks it. The loops stop at the first run
// that ends by itself, which means the kill point lay beyond the last operation. The wrapper's
// state is one static object per process, set up after the fork and before the scenario opens a
// connection.
struct KillSwitch {
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
    long countdown = 0;
};

// Lives only in a forked child, which runs one scenario and ends.
KillSwitch& kill_switch() {
    static KillSwitch state;
    return state;
}

void tick() {
    // The kill comes before the operation is forwarded. With a countdown of 3 the calls leave 2, 1
    // and 0, so two operations reach the file and the third does not. A countdown larger than the
    // number of operations never reaches 0 and the scenario runs to its end.
    if (--kill_switch().countdown == 0) {
        ::kill(::getpid(), SIGKILL);
    }
}

// The file object SQLite sees. `base` has to stay the first member, because SQLite passes a
// sqlite3_file pointer that real_of() casts back to this type.
struct WrappedFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<WrappedFile*>(file)->real;
}

int wrapped_close(sqlite3_file* f) {
    // The real file lives in the same memory block as its wrapper, and SQLite owns that block, so
    // closing has nothing to free.
    return real_of(f)->pMethods->xClose(real_of(f));
}
int wrapped_read(sqlite3_file* f, void* buffer, int size, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xRead(real_of(f), buffer, size, offset);
}
int wrapped_write(sqlite3_file* f, const void* buffer, int size, sqlite3_int64 offset) {
    tick();
    return real_of(f)->pMethods->xWrite(real_of(f), buffer, size, offset);
}
int wrapped_truncate(sqlite3_file* f, sqlite3_int64 size) {
    tick();
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int wrapped_sync(sqlite3_file* f, int flags) {
    // Only the process dies here, not the system: writes made before this point stay visible to
    // the parent even though they were never flushed.
    tick();
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int wrapped_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int wrapped_lock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int wrapped_unlock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int wrapped_check_reserved(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int wrapped_file_control(sqlite3_file* f, int op, void* argument) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, argument);
}
int wrapped_sector_size(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int wrapped_device(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

// Shared memory is the write-ahead log's index, mapped rather than written:
// its changes are no kill points, the log file's writes are.
int wrapped_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int wrapped_shm_lock(sqlite3_file* f, int offset, int count, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, count, flags);
}
void wrapped_shm_barrier(sqlite3_file* f) {
    real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int wrapped_shm_unmap(sqlite3_file* f, int delete_flag) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}

int wrapped_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapped = reinterpret_cast<WrappedFile*>(file);
    // SQLite allocates szOsFile bytes for the file, and install_kill_switch() makes that large
    // enough for both parts, so the real file object starts directly behind the wrapper.
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    auto* real = kill_switch().real;
    // The default VFS receives its own object, not the wrapper's copy.
    const int code = real->xOpen(real, name, wrapped->real, flags, out_flags);
    // SQLite calls xClose after a failed open too if pMethods is set. Copying the real file's null
    // or non-null state keeps it from closing a file that the real VFS never set up.
    wrapped->base.pMethods = wrapped->real->pMethods != nullptr ? &kill_switch().methods : nullptr;
    return code;
}

int wrapped_delete(sqlite3_vfs*, const char* name, int sync_folder) {
    // Deletions count because in rollback journal mode removing the journal is what commits a
    // transaction.
    tick();
    return kill_switch().real->xDelete(kill_switch().real, name, sync_folder);
}

void install_kill_switch(long countdown) {
    auto& state = kill_switch();
    // This has to come before the registration below. Once the wrapper is the default, the same
    // lookup would return the wrapper and its calls would forward to themselves.
    state.real = sqlite3_vfs_find(nullptr);
    // The copy keeps the default VFS's other methods and limits; just the entries replaced below
    // behave differently.
    state.vfs = *state.real;
    state.vfs.zName = "vorn-kill-switch";
    state.vfs.pNext = nullptr;
    state.vfs.szOsFile = static_cast<int>(sizeof(WrappedFile)) + state.real->szOsFile;
    state.vfs.xOpen = wrapped_open;
    state.vfs.xDelete = wrapped_delete;
    // Version 2: shared memory for the write-ahead log, no memory mapping.
    state.methods = {};
    state.methods.iVersion = 2;
    state.methods.xClose = wrapped_close;
    state.methods.xRead = wrapped_read;
    state.methods.xWrite = wrapped_write;
    state.methods.xTruncate = wrapped_truncate;
    state.methods.xSync = wrapped_sync;
    state.methods.xFileSize = wrapped_file_size;
    state.methods.xLock = wrapped_lock;
    state.methods.xUnlock = wrapped_unlock;
    state.methods.xCheckReservedLock = wrapped_check_reserved;
    state.methods.xFileControl = wrapped_file_control;
    state.methods.xSectorSize = wrapped_sector_size;
    state.methods.xDeviceCharacteristics = wrapped_device;
    state.methods.xShmMap = wrapped_shm_map;
    state.methods.xShmLock = wrapped_shm_lock;
    state.methods.xShmBarrier = wrapped_shm_barrier;
    state.methods.xShmUnmap = wrapped_shm_unmap;
    state.countdown = countdown;
    // The 1 makes the wrapper the default VFS, so connections the scenario opens without naming a
    // VFS go through it.
    sqlite3_vfs_register(&state.vfs, 1);
}

// Finished tells the loops that there are no more kill points to try.
enum class Ending { Killed, Finished };

// Runs `scenario` in a child killed at its `kill_point`-th file operation.
Ending run_until_killed(long kill_point, const std::function<bool()>& scenario) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Runs after the fork, so the parent keeps the plain VFS for its own checks and retries.
        install_kill_switch(kill_point);
        ::_exit(scenario() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGKILL alone counts as the planned death. Another signal, or a scenario that returned false
    // and so exited with 1, fails the expectation below.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return Ending::Killed;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return Ending::Finished;
}

// Opens read-write (rolling back a hot journal), checks integrity and
// returns the schema version.
std::int64_t recovered_version(const std::filesystem::path& path) {
    // Without SQLITE_OPEN_CREATE a lost file shows up as an error instead of being replaced by an
    // empty database.
    auto connection = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(connection);
    if (!connection) {
        return -1;
    }
    auto version = connection->user_version();
    EXPECT_TRUE(version);
    EXPECT_EQ(test::query_one(path, "PRAGMA integrity_check"), "ok");
    return version.value_or(-1);
}

// An upper bound, so that a scenario that never finishes ends in a failed check and not in an
// endless loop.
constexpr long kMaxKillPoints = 5000;

TEST(CrashTest, KilledUpgradeLeavesTheOldOrTheNewProfile) {
    TempFolder templates;
    const auto original = templates / "profile.db";
    ASSERT_TRUE(run_sqlite3(original, test::fixture_sql(5)));
    const auto messages = test::query_rows(original, "SELECT * FROM messages");

    // Declared outside the loop because the checks after it read how far the loop came.
    long kill_point = 1;
    for (; kill_point < kMaxKillPoints; ++kill_point) {
        SCOPED_TRACE("kill point " + std::to_string(kill_point));
        TempFolder folder;
        const auto path = folder / "profile.db";
        std::filesystem::copy_file(original, path);
        const auto ending = run_until_killed(
            kill_point, [&] { return upgrade_profile_with_backup(path).has_value(); });

        const auto version = recovered_version(path);
        // A version in between, such as 8, would mean that some upgrade steps were committed
        // without the others.
        EXPECT_TRUE(version == 5 || version == 12) << version;
        EXPECT_EQ(test::query_rows(path,
                                   "SELECT id, server_id, buffer, sender, text, "
                                   "created_at FROM messages"),
                  messages);
        // A file with a backup name verified before it got that name.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const auto name = entry.path().filename().native();
            // A kill may leave other files behind as well; those whose names are not recognised as
            // backups are not checked.
            if (classify_backup_name(path, name)) {
                auto copy = SqliteConnection::open(entry.path(), SQLITE_OPEN_READONLY);
                ASSERT_TRUE(copy);
                EXPECT_TRUE(verify_database(*copy, 5)) << name;
            }
        }
        if (ending == Ending::Finished) {
            EXPECT_EQ(version, 12);
            break;
        }
        // If the kill left the old version, a second upgrade must succeed despite whatever the
        // first one left in the folder.
        if (version == 5) {
            auto retried = upgrade_profile_with_backup(path);
            EXPECT_TRUE(retried) << retried.error().debug_text();
        }
    }
    // The finishing run is not a kill, so a value of 11 means ten killed runs.
    EXPECT_GT(kill_point, 10) << "the upgrade touched too few files to be a test";
    EXPECT_LT(kill_point, kMaxKillPoints);
}

// A change of saved lines, from `before` lines to `after`.
struct LinesChange {
    const char* name;
    int before;
    int after;
    std::function<bool(ProfileStore&)> change;
};

TEST(CrashTest, KilledWriteOrClearLeavesAllOrNothing) {
    // At 200 characters a line this is 40,000 bytes of text, enough to spread the change over many
    // database pages.
    constexpr int kLines = 200;
    const auto write_lines = [](ProfileStore& store) {
        // All lines share one transaction, which is why the checks accept 0 or 200 lines and
        // nothing between. Returning before the commit rolls it back.
        auto transaction = store.begin(TransactionKind::Immediate);
        auto insert = store.prepare(
            "INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (1, "
            "'#vorn', 'me', ?1, 1800000000)");
        if (!transaction || !insert) {
            return false;
        }
        for (int i = 0; i < kLines; ++i) {
            // SQLite refuses to bind values to a statement that has run and was not reset.
            insert->reset();
            if (!insert->bind(1, std::string(200, static_cast<char>('a' + i % 26))).run()) {
                return false;
            }
        }
        return transaction->commit().has_value();
    };
    const LinesChange changes[] = {
        {"write", 0, kLines, write_lines},
        {"clear", kLines, 0,
         [](ProfileStore& store) { return clear_all_history(store, true).has_value(); }},
    };
    for (const LinesChange& change : changes) {
        SCOPED_TRACE(change.name);
        TempFolder templates;
        const auto original = templates / "profile.db";
        {
            // The store closes at the end of this block, which folds the write-ahead log into the
            // file. The copies made below take the main file alone and would otherwise miss these
            // rows.
            auto store = ProfileStore::open(original);
            ASSERT_TRUE(store);
            ASSERT_TRUE(store->execute(
                "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect) VALUES "
                "(1, 'n', 'h', 6697, 'me', 1, 0)"));
            if (change.before > 0) {
                ASSERT_TRUE(write_lines(*store));
            }
        }
        // Opening and closing the store happen inside the scenario, so their file operations are
        // kill points too, including the checkpoint at the close.
        const auto run = [&](const std::filesystem::path& path) {
            auto store = ProfileStore::open(path);
            return store && change.change(*store);
        };

        long kill_point = 1;
        for (; kill_point < kMaxKillPoints; ++kill_point) {
            SCOPED_TRACE("kill point " + std::to_string(kill_point));
            TempFolder folder;
            const auto path = folder / "profile.db";
            std::filesystem::copy_file(original, path);
            const auto ending = run_until_killed(kill_point, [&] { return run(path); });

            EXPECT_EQ(recovered_version(path), 12);
            EXPECT_EQ(test::query_one(path, "PRAGMA foreign_key_check"), "<no row>");
            auto store = ProfileStore::open(path);
            ASSERT_TRUE(store) << store.error().debug_text();
            const auto count = test::query_one(path, "SELECT count(*) FROM messages");
            if (ending == Ending::Finished) {
                EXPECT_EQ(count, std::to_string(change.after));
                break;
            }
            EXPECT_TRUE(count == std::to_string(change.before) ||
                        count == std::to_string(change.after))
                << count;
        }
        EXPECT_GT(kill_point, 5);
        EXPECT_LT(kill_point, kMaxKillPoints);
    }
}

}  // namespace
}  // namespace vorn
