// Opening the profile: schema decisions, creation, open-time clean-ups, the
// transaction guard and the error texts, on real files in a temporary folder.
#include "core/profile/database/profile_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/profile/database/database_verification.hpp"
#include "core/profile/database/file_system.hpp"
#include "core/profile/database/schema.hpp"
#include "core/profile/history/startup_open.hpp"
#include "tests/support/profile_fixtures.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::file_digest;
using test::query_one;
using test::query_rows;
using test::run_sqlite3;
using test::TempFolder;

// Exercises the profile store on real files and looks at the results from outside it, through file
// modes, digests and separate SQL queries. Many tests follow one pattern: prepare a file with the
// shell helper, open it through the store, then compare what the file holds. ProfileStore::open()
// and open_file() cover the schema decision and file access, while open_profile() also runs the
// start-up clean-ups and can take a fixed clock. The later tests turn to the transaction guard,
// statement binding and the file helpers beneath the open.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // stat() follows links, so for a link this is the mode of its target. The mask drops the file
    // type bits: 0100600 becomes 0600.
    return info.st_mode & 0777;
}

// The returned clock gives the same moment at each call, so the age of a message does not depend
// on when the test runs.
WallClock fixed_clock(std::int64_t seconds) {
    return
        [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
}

TEST(ProfileErrorTest, DisplayAndDebugTexts) {
    struct Case {
        ProfileError error;
        std::string display;
        std::string debug;
    };
    // The Database and Io rows show that the wording of SQLite and the system stays out of the
    // display text but is kept in the debug text.
    const Case cases[] = {
        {ProfileError::database(5, "database is locked"), "Could not access the local database",
         "Database(5: database is locked)"},
        {ProfileError::invalid("Server not found."), "Server not found.",
         "Invalid(\"Server not found.\")"},
        {ProfileError::unsupported_schema(-1), "Unsupported database schema -1",
         "UnsupportedSchema(-1)"},
        {ProfileError::upgrade_required(3), "Database schema 3 needs an upgrade.",
         "UpgradeRequired(3)"},
        {ProfileError::io(2, "open"), "Could not safely back up or restore the local database.",
         "Io(2: open: No such file or directory)"},
        {ProfileError::backup("clock"), "Could not safely back up or restore the local database.",
         "Backup(\"clock\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display_text(), c.display);
        EXPECT_EQ(c.error.debug_text(), c.debug);
    }
}

// Made by every open, beside the schema steps.
const std::string kHistoryPageIndex =
    "CREATE INDEX messages_buffer_created_at ON messages(server_id, buffer, created_at);";

TEST(ProfileStoreTest, NewFileGetsTheSchemaPrivately) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    auto opened = ProfileStore::open_file(path);
    ASSERT_TRUE(opened) << opened.error().debug_text();
    EXPECT_TRUE(opened->created);
    EXPECT_EQ(mode_of(path), 0600u);
    // Creating the schema also fills in the settings row, so a new profile has its history
    // settings before anything is saved.
    EXPECT_EQ(query_one(path, "SELECT * FROM history_settings"), "1|1|90|0");

    // The schema is exactly what the creation steps build, byte for byte, and
    // the index that serves the latest history page.
    const auto shell_built = folder / "shell.db";
    // The schema steps alone lack the page index, since the open adds it separately; the
    // comparison needs both.
    ASSERT_TRUE(run_sqlite3(shell_built, test::fresh_schema_sql() + kHistoryPageIndex));
    // Sorting by name makes the comparison independent of the order in which the objects were
    // created.
    const std::string master = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
    EXPECT_EQ(query_rows(path, master), query_rows(shell_built, master));
    EXPECT_EQ(query_one(path, "PRAGMA user_version"), "12");

    // The file now has version 12, so a second open accepts it and creates nothing, even with the
    // first store still open.
    auto again = ProfileStore::open_file(path);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->created);
}

// Files of version 12 with and without the history page index are one
// format: a build that lacks the index opens a file that has it (its checks
// are the verification and the refusal of triggers and views), and a file
// written by such a build gets the index at its next open.
TEST(ProfileStoreTest, TheHistoryPageIndexLeavesTheFormatAlone) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    // Built without the store, this is a version 12 file that does not have the index yet.
    ASSERT_TRUE(run_sqlite3(path, test::fresh_schema_sql()));
    const std::string index =
        "SELECT count(*) FROM sqlite_master WHERE name='messages_buffer_created_at'";
    EXPECT_EQ(query_one(path, index), "0");
    {
        auto opened = ProfileStore::open_file(path);
        ASSERT_TRUE(opened) << opened.error().debug_text();
        EXPECT_FALSE(opened->created);
        // Both checks run after the open has added the index, so they show that neither takes it
        // for a foreign object or a schema mismatch.
        EXPECT_TRUE(verify_database(opened->store.connection(), kCurrentSchemaVersion));
        EXPECT_TRUE(refuse_foreign_objects(opened->store.connection()));
    }
    EXPECT_EQ(query_one(path, index), "1");
    EXPECT_EQ(query_one(path, "PRAGMA user_version"), "12");
    // Opening a file that already has the index must neither fail nor add a second one.
    auto again = ProfileStore::open_file(path);
    ASSERT_TRUE(again) << again.error().debug_text();
    EXPECT_EQ(query_one(path, index), "1");
}

TEST(ProfileStoreTest, AnAcceptedFileUsesTheWriteAheadLogPrivately) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    {
        auto store = ProfileStore::open(path);
        ASSERT_TRUE(store);
        // The write puts a committed row into the log, which gives the checks after the close
        // something to find in the main file.
        ASSERT_TRUE(store->execute("INSERT INTO settings VALUES ('k', 'v')"));
        EXPECT_EQ(query_one(path, "PRAGMA journal_mode"), "wal");
        for (const char* beside : {"profile.db-wal", "profile.db-shm"}) {
            EXPECT_TRUE(std::filesystem::exists(folder / beside)) << beside;
            EXPECT_EQ(mode_of(folder / beside), 0600u) << beside;
        }
        // The synchronous setting belongs to a connection and not to the file, so it has to be
        // asked through the store's own connection.
        auto statement = store->prepare("PRAGMA synchronous");
        ASSERT_TRUE(statement && statement->step().value_or(false));
        EXPECT_EQ(statement->column_int64(0), 1) << "NORMAL";
    }
    // The last connection to close folds the log into the file.
    EXPECT_FALSE(std::filesystem::exists(folder / "profile.db-wal"));
    // The log is gone by now, so the value can come only from the main file.
    EXPECT_EQ(query_one(path, "SELECT value FROM settings"), "v");
}

// An empty file reads as version 0 with no tables, which is the same state as a file that was just
// created.
TEST(ProfileStoreTest, ZeroLengthFileIsNew) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    ASSERT_TRUE(create_new_file(path));
    auto opened = ProfileStore::open_file(path);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->created);
}

TEST(ProfileStoreTest, RefusedFilesStayUntouched) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> prepare;
        ProfileError::Kind kind;
        std::string text;
    };
    // The inner lambda holds its own copy of the SQL, because it runs long after this call has
    // returned.
    const auto shell = [](std::string sql) {
        return [sql](const std::filesystem::path& path) { ASSERT_TRUE(run_sqlite3(path, sql)); };
    };
    // The versions sit around the accepted value of 12: 13 is one too new, -1 is below the range,
    // 3 can be upgraded, and 0 is refused here because a table already exists.
    const Case cases[] = {
        {"foreign tables", shell("CREATE TABLE notes (body TEXT);"),
         ProfileError::Kind::UnsupportedSchema, "Unsupported database schema 0"},
        {"newer", shell("PRAGMA user_version=13;"), ProfileError::Kind::UnsupportedSchema,
         "Unsupported database schema 13"},
        {"negative", shell("PRAGMA user_version=-1;"), ProfileError::Kind::UnsupportedSchema,
         "Unsupported database schema -1"},
        {"older", shell(test::fixture_sql(3)), ProfileError::Kind::UpgradeRequired,
         "Database schema 3 needs an upgrade."},
        {"not a database",
         [](const std::filesystem::path& path) {
             // The text lacks the header of an SQLite file, so the failure comes from SQLite
             // itself when it reads the version, not from the schema decision.
             std::ofstream(path) << "this is not an SQLite database, just some text.\n";
         },
         ProfileError::Kind::Database, "Could not access the local database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder / "profile.db";
        c.prepare(path);
        // Taken before the open, to show that a refusal comes before the switch to WAL mode, which
        // would rewrite the file's header.
        const auto before = file_digest(path);
        auto opened = ProfileStore::open_file(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind);
        EXPECT_EQ(opened.error().display_text(), c.text);
        EXPECT_EQ(file_digest(path), before);
    }
}

// The open creates a missing file but not its folder, so it fails at the file system with an Io
// error, before SQLite is involved.
TEST(ProfileStoreTest, MissingFolderIsAnIoError) {
    TempFolder folder;
    auto opened = ProfileStore::open_file(folder / "absent" / "profile.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ProfileError::Kind::Io);
    EXPECT_EQ(opened.error().display_text(),
              "Could not safely back up or restore the local database.");
}

// Denies one CREATE INDEX of the schema on every connection while installed.
int deny_msgid_index(void*, int action, const char* first, const char*, const char*, const char*) {
    // For SQLITE_CREATE_INDEX the first text argument is the name of the index. It can be null for
    // other actions, so it is tested before the comparison.
    const bool denied = action == SQLITE_CREATE_INDEX && first != nullptr &&
                        std::string_view(first) == "messages_msgid";
    return denied ? SQLITE_DENY : SQLITE_OK;
}

// Has the form of an extension entry point, so SQLite can run it for each new connection. It has
// to return SQLITE_OK, or opening the connection itself would fail.
int install_denial(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_set_authorizer(db, deny_msgid_index, nullptr);
    return SQLITE_OK;
}

TEST(ProfileStoreTest, FailedCreationLeavesAnEmptyDatabase) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    // The registration covers the whole process. It is removed right after the open, before the
    // checks and the second open make connections of their own.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_denial));
    auto failed = ProfileStore::open_file(path);
    sqlite3_reset_auto_extension();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ProfileError::Kind::Database);
    // Version 0 and an empty sqlite_master show that the steps before the denied index were rolled
    // back with it. A half-built schema would be refused as foreign at the next open.
    EXPECT_EQ(query_one(path, "PRAGMA user_version"), "0");
    EXPECT_EQ(query_one(path, "SELECT count(*) FROM sqlite_master"), "0");

    auto opened = ProfileStore::open_file(path);
    ASSERT_TRUE(opened) << opened.error().debug_text();
    EXPECT_TRUE(opened->created);
}

TEST(ProfileStoreTest, OpenDropsCommandDrafts) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    // The first open creates the tables that the rows below go into; the clean-up under test
    // happens at the second one.
    ASSERT_TRUE(open_profile(path));
    ASSERT_TRUE(
        run_sqlite3(path,
                    "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect) "
                    "VALUES (1, 'n', 'h', 6697, 'me', 1, 0);"
                    "INSERT INTO drafts VALUES (1, 'a', '/join #x'), (1, 'b', '  /msg a b'),"
                    " (1, 'c', char(65279) || '/me'), (1, 'd', ''), (1, 'e', 'hello /x'),"
                    " (1, 'f', 'x/'), (1, 'g', char(8195) || '/away');"));
    ASSERT_TRUE(open_profile(path));
    // A draft goes when a slash is its first character after leading blanks. Blanks include U+FEFF
    // (65279) and U+2003 (8195), which drops c and g along with a and b. The empty draft and those
    // with a slash further on stay.
    EXPECT_EQ(query_rows(path, "SELECT buffer FROM drafts ORDER BY buffer"),
              (std::vector<std::string>{"d", "e", "f"}));
}

TEST(ProfileStoreTest, OpenPurgesOnlyAConfirmedRetention) {
    // With 90 days of retention the limit lies between the two messages: "old" is 100 days old and
    // "fresh" is 10.
    constexpr std::int64_t kNow = 1'800'000'000;
    constexpr std::int64_t kDay = 86400;
    struct Case {
        std::string settings;
        std::vector<std::string> kept;
    };
    // The purge needs both a number of days and the confirmation. Switching history off does not
    // stop it, as the third case shows, and a NULL retention keeps everything even when confirmed.
    const Case cases[] = {
        {"UPDATE history_settings SET retention_days=90, cleanup_confirmed=0", {"fresh", "old"}},
        {"UPDATE history_settings SET retention_days=90, cleanup_confirmed=1", {"fresh"}},
        {"UPDATE history_settings SET enabled=0, retention_days=90, cleanup_confirmed=1",
         {"fresh"}},
        {"UPDATE history_settings SET retention_days=NULL, cleanup_confirmed=1", {"fresh", "old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TempFolder folder;
        const auto path = folder / "profile.db";
        ASSERT_TRUE(open_profile(path, fixed_clock(kNow)));
        ASSERT_TRUE(run_sqlite3(
            path,
            "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect) VALUES "
            "(1, 'n', 'h', 6697, 'me', 1, 0); INSERT INTO messages (server_id, buffer, "
            "sender, text, created_at) VALUES (1, '#a', 's', 'old', " +
                std::to_string(kNow - 100 * kDay) + "), (1, '#a', 's', 'fresh', " +
                std::to_string(kNow - 10 * kDay) + ");" + c.settings + ";"));
        // The rows and settings were written after the first open, so this one is the first that
        // can act on them. The same clock keeps the ages at exactly 100 and 10 days.
        ASSERT_TRUE(open_profile(path, fixed_clock(kNow)));
        EXPECT_EQ(query_rows(path, "SELECT text FROM messages ORDER BY text"), c.kept);
    }
}

TEST(ProfileStoreTest, ServerCasemapping) {
    TempFolder folder;
    auto store = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->execute(
        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "removed) VALUES (1, 'a', 'h', 1, 'n', 0, 0, 'ascii', 0), (2, 'b', 'h', 1, 'n', 0, 0, "
        "'rfc1459-strict', 1), (3, 'c', 'h', 1, 'n', 0, 0, 'RFC1459', 0), (4, 'd', 'h', 1, 'n', "
        "0, 0, 'rfc1459', 0)"));
    // Server 2 is marked as removed and its mapping is still found. Id 99 has no row and gets the
    // default instead of an error.
    const std::pair<std::int64_t, Casemapping> cases[] = {
        {1, Casemapping::Ascii},   {2, Casemapping::Rfc1459Strict}, {3, Casemapping::Rfc1459},
        {4, Casemapping::Rfc1459}, {99, Casemapping::Rfc1459},
    };
    for (const auto& [id, expected] : cases) {
        auto mapping = server_casemapping(*store, id);
        ASSERT_TRUE(mapping);
        EXPECT_EQ(*mapping, expected) << id;
    }
}

TEST(TransactionTest, EndsWithCommitOrRollback) {
    TempFolder folder;
    auto store = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(store);
    // The reference is deferred, so a child without a parent is accepted at the insert and
    // reported at the commit. That gives the test a commit that fails.
    ASSERT_TRUE(store->execute(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (parent_id INTEGER "
        "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    const auto count = [&] {
        auto statement = store->prepare("SELECT count(*) FROM parent");
        EXPECT_TRUE(statement && statement->step());
        return statement->column_int64(0);
    };
    {
        auto transaction = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(store->execute("INSERT INTO parent VALUES (1)"));
    }
    // The guard left its scope without a commit, so its destructor has rolled the insert back.
    EXPECT_FALSE(store->connection().in_transaction());
    EXPECT_EQ(count(), 0);
    {
        // SQLite's own ROLLBACK ended it already: the guard must not fail.
        auto transaction = store->begin(TransactionKind::Deferred);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(store->execute("ROLLBACK"));
    }
    {
        auto transaction = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(transaction);
        // No parent has the id 9, so the commit fails. Parent 2 is valid by itself but has to
        // vanish with it, which the count after the block confirms.
        ASSERT_TRUE(store->execute("INSERT INTO parent VALUES (2); INSERT INTO child VALUES (9)"));
        auto committed = transaction->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
        // SQLite keeps a transaction open when its commit fails on a deferred reference. The guard
        // is still alive here, so the failed commit() must already have rolled back.
        EXPECT_FALSE(store->connection().in_transaction());
    }
    EXPECT_EQ(count(), 0);
    {
        auto transaction = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(store->execute("INSERT INTO parent VALUES (3)"));
        ASSERT_TRUE(transaction->commit());
    }
    // Only row 3 was committed; rows 1 and 2 were undone with their transactions.
    EXPECT_EQ(count(), 1);
}

TEST(TransactionTest, OneBegunInsideAnotherIsASavepointOfIt) {
    TempFolder folder;
    auto store = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->execute("CREATE TABLE t (a INTEGER)"));
    const auto rows = [&] {
        // The inner query sorts the values before they are joined, so the result can be compared
        // as one text such as "1,3".
        auto statement = store->prepare("SELECT group_concat(a) FROM (SELECT a FROM t ORDER BY a)");
        EXPECT_TRUE(statement && statement->step());
        return statement->column_text(0);
    };
    {
        auto outer = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(outer);
        ASSERT_TRUE(store->execute("INSERT INTO t VALUES (1)"));
        {
            // Begun while the outer transaction is open and never committed, so leaving the block
            // undoes row 2 and keeps row 1.
            auto dropped = store->begin(TransactionKind::Immediate);
            ASSERT_TRUE(dropped);
            ASSERT_TRUE(store->execute("INSERT INTO t VALUES (2)"));
        }
        {
            auto kept = store->begin(TransactionKind::Deferred);
            ASSERT_TRUE(kept);
            ASSERT_TRUE(store->execute("INSERT INTO t VALUES (3)"));
            ASSERT_TRUE(kept->commit());
        }
        // Committing the inner guard ends its savepoint and not the outer transaction.
        EXPECT_TRUE(store->connection().in_transaction());
        ASSERT_TRUE(outer->commit());
    }
    EXPECT_EQ(rows(), "1,3");
    {
        auto outer = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(outer);
        auto inner = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(inner);
        ASSERT_TRUE(store->execute("INSERT INTO t VALUES (4)"));
        // This commit succeeds, yet row 4 is not lasting: it still depends on the outer
        // transaction, which ends here without a commit.
        ASSERT_TRUE(inner->commit());
    }
    // The outer transaction was left without a commit: its savepoints go too.
    EXPECT_FALSE(store->connection().in_transaction());
    EXPECT_EQ(rows(), "1,3");
}

TEST(StatementTest, BindsValuesAndReportsBindErrors) {
    TempFolder folder;
    auto store = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->execute("CREATE TABLE t (a INTEGER, b TEXT)"));
    auto insert = store->prepare("INSERT INTO t VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(
        insert->bind(1, std::optional<std::int64_t>()).bind(2, "x'); DROP TABLE t; --").run());
    insert->reset();
    // The statement has two parameters. Binding a third does not fail at once: the error is kept
    // and reported by run(), so calls to bind can be chained without a check after each.
    auto out_of_range = insert->bind(3, std::int64_t{1}).run();
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().code, SQLITE_RANGE);
    auto select = store->prepare("SELECT a, b FROM t");
    ASSERT_TRUE(select);
    // The failed run inserted nothing, so the first row is the one from the chained bind.
    ASSERT_TRUE(select->step().value_or(false));
    EXPECT_TRUE(select->column_is_null(0));
    EXPECT_EQ(select->column_text(1), "x'); DROP TABLE t; --");
}

// Holds a permissive umask for one test, so that only the store's own care
// can make its files private.
class OpenUmask {
public:
    // umask() returns the mask it replaces, which is the only way to learn the old value for the
    // destructor. The mask belongs to the whole process.
    OpenUmask() : m_saved(::umask(0)) {}
    // A copy would put the saved mask back when it is destroyed, possibly while the test still
    // needs the open one.
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;
    ~OpenUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

TEST(ProfileStoreTest, EveryFileSqliteMakesIsPrivate) {
    OpenUmask open_umask;
    TempFolder folder;
    // Through a dangling link: its target is created, privately.
    const auto real = folder / "real.db";
    // The target does not exist yet, so the open has to create it through the link and give it
    // private access.
    std::filesystem::create_symlink(real, folder / "profile.db");
    auto store = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(store) << store.error().debug_text();
    EXPECT_EQ(mode_of(real), 0600u);
    // An accepted profile runs in WAL mode; the rollback journal first.
    ASSERT_TRUE(store->execute("PRAGMA journal_mode=DELETE"));
    {
        auto transaction = store->begin(TransactionKind::Immediate);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(store->execute("INSERT INTO settings VALUES ('x', '1')"));
        // In this mode the journal exists while a transaction that has written is open, so it is
        // checked before the block ends.
        ASSERT_TRUE(std::filesystem::exists(folder / "real.db-journal"));
        EXPECT_EQ(mode_of(folder / "real.db-journal"), 0600u);
    }
    ASSERT_TRUE(store->execute("PRAGMA journal_mode=WAL"));
    // The insert inside the block was rolled back, so the same key can be used again.
    ASSERT_TRUE(store->execute("INSERT INTO settings VALUES ('x', '1')"));
    // The names come from real.db and not from the link, because SQLite resolves links before it
    // names the files beside a database.
    for (const char* sidecar : {"real.db-wal", "real.db-shm"}) {
        ASSERT_TRUE(std::filesystem::exists(folder / sidecar)) << sidecar;
        EXPECT_EQ(mode_of(folder / sidecar), 0600u) << sidecar;
    }
}

TEST(ProfileStoreTest, ExistingFilesAreTightenedAtOpen) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    // The returned store is temporary and closes at once, leaving a valid profile whose mode can
    // then be loosened.
    ASSERT_TRUE(ProfileStore::open(path));
    ::chmod(path.c_str(), 0644);
    // Left from an earlier run; SQLite takes it over while the profile is
    // open in WAL mode and removes it at the last close.
    const auto shm = folder / "profile.db-shm";
    std::ofstream(shm) << "";
    ::chmod(shm.c_str(), 0664);
    {
        auto reopened = ProfileStore::open(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(mode_of(path), 0600u);
        // Checked while the store is open, since the last close removes this file.
        EXPECT_EQ(mode_of(shm), 0600u);
    }

    // Tightening takes away, never grants.
    ::chmod(path.c_str(), 0400);
    (void)ProfileStore::open(path);
    EXPECT_EQ(mode_of(path), 0400u);
    ::chmod(path.c_str(), 0600);

    // A link to a file that is no database leaves that file as it was.
    const auto notes = folder / "notes.txt";
    // Unlike a valid profile with the same mode, this file must keep its 0644: it is reached
    // through a link and has no SQLite header.
    std::ofstream(notes) << "my own notes\n";
    ::chmod(notes.c_str(), 0644);
    const auto linked = folder / "linked.db";
    std::filesystem::create_symlink(notes, linked);
    auto refused = ProfileStore::open(linked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_text(), "Could not access the local database");
    EXPECT_EQ(mode_of(notes), 0644u);
}

TEST(ProfileStoreTest, RefusesAPathThatIsNoRegularFile) {
    TempFolder folder;
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> prepare;
    };
    // The target is captured by value because the returned function runs later, in the loop over
    // the cases. It may be relative: "profile.db" then points at the link itself, which makes the
    // loop of links.
    const auto link_to = [](std::filesystem::path target) {
        return [target](const std::filesystem::path& path) {
            std::filesystem::create_symlink(target, path);
        };
    };
    const auto fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {"folder", [](const auto& path) { std::filesystem::create_directory(path); }},
        {"pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to a folder", link_to(folder.path())},
        {"link to a pipe", link_to(fifo)},
        {"link to a device", link_to("/dev/null")},
        {"loop of links", link_to("profile.db")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the path is free for whatever the case puts there.
        TempFolder inner;
        const auto path = inner / "profile.db";
        c.prepare(path);
        auto opened = ProfileStore::open_file(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, ProfileError::Kind::Database);
        EXPECT_EQ(opened.error().display_text(), "Could not access the local database");
        // A journal beside the target would show that SQLite had already begun to work on it, so
        // the refusal has to come earlier.
        EXPECT_FALSE(std::filesystem::exists("/dev/null-journal"));
        EXPECT_FALSE(std::filesystem::exists(fifo.string() + "-journal"));
    }
}

TEST(FileSystemTest, PrivateFolderAndFileNames) {
    TempFolder folder;
    // Neither level exists, so the call has to create both and make both private.
    const auto nested = folder.path() / "a" / "b";
    ASSERT_TRUE(ensure_private_folder(nested));
    EXPECT_EQ(mode_of(folder.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(nested), 0700u);
    // A folder that already exists is a success, so callers can ask for it at each start.
    EXPECT_TRUE(ensure_private_folder(nested));
    // An existing folder is tightened; its parents and a linked folder are not.
    ::chmod(nested.c_str(), 0755);
    ::chmod((folder.path() / "a").c_str(), 0755);
    ASSERT_TRUE(ensure_private_folder(nested));
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(folder.path() / "a"), 0755u);
    const auto shared = folder / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    std::filesystem::create_symlink(shared, folder / "linked");
    ASSERT_TRUE(ensure_private_folder(folder / "linked"));
    EXPECT_EQ(mode_of(shared), 0755u);

    EXPECT_EQ(file_name_text("/x/profile.db"), std::optional<std::string>("profile.db"));
    EXPECT_EQ(file_name_text("/x/"), std::nullopt);
    EXPECT_EQ(file_name_text("/x/.."), std::nullopt);
    // The byte 0xff is not valid UTF-8 and is replaced by U+FFFD, whose encoding is ef bf bd. A
    // path that ends in a slash or in ".." names no file and gives no text.
    EXPECT_EQ(file_name_text("/x/\xff.db"), std::optional<std::string>("\xef\xbf\xbd.db"));
}

}  // namespace
}  // namespace vorn
