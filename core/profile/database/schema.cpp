// The schema steps of the profile file and the creation of a fresh schema.
//
// Step 4 rebuilds `messages` with AUTOINCREMENT so that message ids are never
// reused; step 2 has created the table that way ever since, so a new file
// skips the rebuild.
#include "core/profile/database/schema.hpp"

#include <array>

#include "core/profile/database/profile_store.hpp"

namespace vorn {
namespace {

// Holds the SQL batch of every schema version and builds a finished file from them.
// schema_step_sql() finds a batch by version number; create_schema() executes the ones listed in
// kCreationSteps in ascending order, because later batches alter tables that earlier ones make,
// then stamps the version and commits. The page index and the trigger check stand apart from the
// steps and work directly on the connection they are given. In step 11, rows without a msgid do
// not collide, since SQLite treats NULLs in a unique index as distinct.
constexpr std::array<std::string_view, 12> kSteps = {
    // 1
    "CREATE TABLE servers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, host TEXT NOT NULL, "
    "port INTEGER NOT NULL, nickname TEXT NOT NULL, tls INTEGER NOT NULL, autoconnect INTEGER "
    "NOT NULL);",
    // 2
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER NOT NULL "
    "REFERENCES servers(id), buffer TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL, "
    "created_at INTEGER NOT NULL); CREATE INDEX messages_buffer ON messages(server_id, buffer, "
    "id); CREATE TABLE drafts (server_id INTEGER NOT NULL REFERENCES servers(id), buffer TEXT "
    "NOT NULL, text TEXT NOT NULL, PRIMARY KEY (server_id, buffer));",
    // 3
    "CREATE TABLE history_settings (id INTEGER PRIMARY KEY CHECK(id=1), enabled INTEGER NOT "
    "NULL CHECK(enabled IN (0,1)), retention_days INTEGER CHECK(retention_days BETWEEN 1 AND "
    "36500), cleanup_confirmed INTEGER NOT NULL CHECK(cleanup_confirmed IN (0,1))); INSERT INTO "
    "history_settings VALUES (1, 1, 90, 0); CREATE INDEX messages_created_at ON "
    "messages(created_at);",
    // 4
    "CREATE TABLE messages_new (id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER NOT NULL "
    "REFERENCES servers(id), buffer TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL, "
    "created_at INTEGER NOT NULL); INSERT INTO messages_new SELECT "
    "id,server_id,buffer,sender,text,created_at FROM messages; DROP TABLE messages; ALTER TABLE "
    "messages_new RENAME TO messages; CREATE INDEX messages_buffer ON "
    "messages(server_id,buffer,id); CREATE INDEX messages_created_at ON messages(created_at);",
    // 5
    "ALTER TABLE servers ADD COLUMN client_cert_path TEXT; ALTER TABLE servers ADD COLUMN "
    "client_key_path TEXT;",
    // 6
    "ALTER TABLE servers ADD COLUMN casemapping TEXT NOT NULL DEFAULT 'rfc1459';",
    // 7
    "ALTER TABLE servers ADD COLUMN removed INTEGER NOT NULL DEFAULT 0 CHECK(removed IN (0,1)); "
    "CREATE TABLE removed_servers (id INTEGER PRIMARY KEY, credentials_pending INTEGER NOT NULL "
    "CHECK(credentials_pending IN (0,1)));",
    // 8
    "CREATE TABLE ignores (server_id INTEGER NOT NULL REFERENCES servers(id), nick TEXT NOT "
    "NULL, channel TEXT NOT NULL DEFAULT '', PRIMARY KEY (server_id, nick, channel));",
    // 9
    "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 10
    "ALTER TABLE servers ADD COLUMN details TEXT NOT NULL DEFAULT '{}';",
    // 11
    "ALTER TABLE messages ADD COLUMN msgid TEXT; CREATE UNIQUE INDEX messages_msgid ON "
    "messages(server_id, buffer, msgid);",
    // 12
    "ALTER TABLE servers ADD COLUMN parent_id INTEGER; ALTER TABLE servers ADD COLUMN netid "
    "TEXT; CREATE UNIQUE INDEX servers_network ON servers(parent_id, netid) WHERE removed=0;",
};

// A new file: every step but the rebuild.
constexpr std::array<int, 11> kCreationSteps = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

// Versions count from 1 and the array from 0, so version 12 reads index 11. Versions such as 0 or
// 13 give an empty view, which SQLite executes as a batch with nothing to do, not as an error.
std::string_view schema_step_sql(int version) {
    if (version < 1 || version > static_cast<int>(kSteps.size())) {
        return {};
    }
    return kSteps[static_cast<std::size_t>(version - 1)];
}

// An early return destroys `transaction`, whose destructor rolls back, so a failure at step 8 also
// takes away the tables of the steps before it. On a connection already inside a transaction the
// work becomes a savepoint, and the outer transaction decides whether it lasts.
Result<void, ProfileError> create_schema(SqliteConnection& connection) {
    auto transaction = Transaction::begin(connection, TransactionKind::Deferred);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    for (const int step : kCreationSteps) {
        // Needs execute() and not the cached form: a batch may hold several statements, and a
        // prepared statement covers only the first.
        if (auto done = connection.execute(schema_step_sql(step)); !done) {
            return done;
        }
    }
    // The version is stored in the database itself, so this write commits or rolls back together
    // with the tables. The literal has to equal the size of kSteps: adding a step means changing
    // both, and kCreationSteps too.
    if (auto done = connection.execute("PRAGMA user_version=12"); !done) {
        return done;
    }
    return transaction->commit();
}

// The rowid ends every index entry, so this index serves the page's whole
// ORDER BY.
Result<void, ProfileError> create_history_page_index(SqliteConnection& connection) {
    // IF NOT EXISTS compares only the name, which makes repeated calls harmless. An index with
    // other columns would need a new name, or files that have this one would keep the old columns.
    return connection.execute(
        "CREATE INDEX IF NOT EXISTS messages_buffer_created_at ON messages(server_id, buffer, "
        "created_at)");
}

Result<void, ProfileError> refuse_foreign_objects(SqliteConnection& connection) {
    // EXISTS yields exactly one row, 1 at the first match and 0 without any, so a single step() is
    // enough.
    auto statement = Statement::prepare(
        connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type IN ('trigger','view'))");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    if (*row && statement->column_int64(0) != 0) {
        return fail(ProfileError::database(SQLITE_CORRUPT, "schema holds a trigger or a view"));
    }
    return {};
}

}  // namespace vorn
