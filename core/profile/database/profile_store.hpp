// ProfileStore: the open profile database, "profile.db", one SQLite connection.
//
// The factory opens the file, decides by its schema version whether it can be
// used and builds the current schema in an empty file; the start-up open
// (history/startup_open.hpp) adds the clean-ups. Every other store
// operation is a free function taking the store; it borrows the connection
// for one call, under its owner's lock, and runs fixed SQL with bound values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/casemap.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {

// SQLite waits this long for a lock held by another connection.
inline constexpr int kBusyTimeoutMs = 5000;

// The schema version this build reads and writes.
inline constexpr std::int64_t kCurrentSchemaVersion = 12;

struct OpenedProfile;

class ProfileStore {
public:
    // Opens the profile at `path`: an empty file gets the current schema
    // (OpenedProfile::created is then true); an older schema gives
    // UpgradeRequired, a foreign file UnsupportedSchema. The file is created
    // with owner-only access when missing, and an existing one loses group
    // and other access; a path that resolves to anything but a regular file,
    // and a current file holding a trigger or a view, are refused as
    // Database.
    static Result<OpenedProfile, ProfileError> open_file(const std::filesystem::path& path);
    // The same open, for callers that do not care whether it created the schema.
    static Result<ProfileStore, ProfileError> open(const std::filesystem::path& path);

    // Prepares one statement, reusing one the connection keeps for the same
    // text; bind values with Statement::bind.
    Result<Statement, ProfileError> prepare(std::string_view sql);
    // Runs fixed SQL text (never text built from outside input).
    Result<void, ProfileError> execute(std::string_view sql);
    // "BEGIN IMMEDIATE" for read-then-write operations, "BEGIN DEFERRED" else.
    Result<Transaction, ProfileError> begin(TransactionKind kind);

    std::int64_t changes() const { return m_connection.changes(); }
    std::int64_t last_insert_rowid() const { return m_connection.last_insert_rowid(); }

    SqliteConnection& connection() { return m_connection; }

private:
    explicit ProfileStore(SqliteConnection connection) : m_connection(std::move(connection)) {}

    SqliteConnection m_connection;
};

struct OpenedProfile {
    ProfileStore store;
    // True exactly when this open found an empty file and created the schema.
    bool created = false;
};

// The number of tables that are not SQLite's own.
Result<std::int64_t, ProfileError> count_user_tables(ProfileStore& store);

// The saved casemapping of a live or archived server; rfc1459 for a missing
// row or an unknown text.
Result<Casemapping, ProfileError> server_casemapping(ProfileStore& store, std::int64_t server_id);

}  // namespace vorn
