// A small RAII layer over the SQLite C API for the profile store.
//
// SqliteConnection owns one `sqlite3*`, Statement one prepared statement and
// Transaction one explicit transaction. Every failure becomes a ProfileError of
// kind Database carrying SQLite's code and message. The connection keeps the
// statements prepared through `Statement::prepare_cached` for reuse and
// finalizes them before it closes. Values always travel as
// bound parameters; `execute` is only for the store's own fixed SQL texts.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/statement_cache.hpp"

namespace vorn {

// The Database error for result `code` of a call on `db` (which may be null).
ProfileError database_error(sqlite3* db, int code);

class SqliteConnection {
public:
    // Opens `path` with the given SQLITE_OPEN_* flags. The handle is closed
    // again when the open fails.
    static Result<SqliteConnection, ProfileError> open(const std::filesystem::path& path,
                                                       int flags);

    SqliteConnection(SqliteConnection&& other) noexcept = default;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection() { close(); }

    // Runs a batch of fixed SQL statements, in order.
    Result<void, ProfileError> execute(std::string_view sql);
    // Runs one fixed SQL statement through a prepared statement the
    // connection keeps, for texts run again and again (transaction control).
    Result<void, ProfileError> execute_cached(std::string_view sql);
    Result<void, ProfileError> set_busy_timeout(int milliseconds);
    Result<std::int64_t, ProfileError> user_version();

    // True while an explicit transaction is open (SQLite is not in autocommit).
    bool in_transaction() const;
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;

    // The error SQLite reports for the last call on this connection.
    ProfileError last_error() const;

    // The raw handle, for the few APIs this layer does not wrap (the online
    // backup); it stays owned by this object.
    sqlite3* handle() const { return m_db.get(); }

    // Closes the connection now, after finalizing the idle cached statements;
    // later calls fail. Statements still held are finalized on release.
    void close();

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };

    friend class Statement;

    explicit SqliteConnection(sqlite3* db)
        : m_db(db), m_statements(std::make_shared<StatementCache>()) {}

    std::unique_ptr<sqlite3, Closer> m_db;
    // Shared only so that a statement released after the close can tell.
    std::shared_ptr<StatementCache> m_statements;
};

// One prepared statement. Bind errors are remembered and reported by the
// next step, so binds can be chained.
class Statement {
public:
    static Result<Statement, ProfileError> prepare(SqliteConnection& connection,
                                                   std::string_view sql);
    // The same, reusing an idle statement the connection keeps for `sql`;
    // releasing the Statement resets it, clears its bindings and keeps it.
    static Result<Statement, ProfileError> prepare_cached(SqliteConnection& connection,
                                                          std::string_view sql);

    // Parameters are numbered from 1, as in "?1".
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind_null(int index);
    Statement& bind(int index, const std::optional<std::int64_t>& value);

    // One step: true when a row is ready, false when the statement is done.
    Result<bool, ProfileError> step();
    // Steps until done, ignoring rows.
    Result<void, ProfileError> run();
    // Ready for another run with new bindings.
    void reset();

    std::int64_t column_int64(int column) const;
    std::string column_text(int column) const;
    bool column_is_null(int column) const;
    // True when the column holds text, not a blob, a number or NULL.
    bool column_is_text(int column) const;
    std::optional<std::int64_t> column_optional_int64(int column) const;

private:
    // Finalizes the statement, or gives it back to the cache it came from
    // while that cache still lives.
    struct Releaser {
        std::weak_ptr<StatementCache> cache;
        StatementCache::Slot* slot = nullptr;
        void operator()(sqlite3_stmt* statement) const;
    };

    Statement(sqlite3_stmt* statement, Releaser releaser)
        : m_statement(statement, std::move(releaser)) {}
    static Result<sqlite3_stmt*, ProfileError> prepare_raw(SqliteConnection& connection,
                                                           std::string_view sql, unsigned flags);
    void remember_bind_result(int code);

    std::unique_ptr<sqlite3_stmt, Releaser> m_statement;
    int m_bind_error = SQLITE_OK;
};

enum class TransactionKind { Immediate, Deferred };

// An explicit transaction. Leaving it without a successful commit rolls it
// back, but only while the connection is still inside a transaction (SQLite
// may already have ended it after certain errors); that ROLLBACK's own failure
// is ignored, so the operation's first error is the one reported.
//
// Begun while the connection is already inside a transaction (a store task
// that runs several operations in one), it is a savepoint of that outer one:
// its commit releases the savepoint, its rollback undoes only its own writes,
// and the outer transaction decides whether any of it lands. The kind then
// does not matter: the outer transaction already holds whatever lock it took.
class Transaction {
public:
    static Result<Transaction, ProfileError> begin(SqliteConnection& connection,
                                                   TransactionKind kind);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Executes "COMMIT" (or releases the savepoint); when it fails the
    // transaction is rolled back and the error returned.
    Result<void, ProfileError> commit();
    // Ends the transaction now without committing it.
    void rollback();

private:
    Transaction(SqliteConnection& connection, bool nested)
        : m_connection(&connection), m_nested(nested) {}

    // Not owned: the connection outlives its transactions and stays in place
    // while one is open.
    SqliteConnection* m_connection;
    bool m_nested = false;
    bool m_active = true;
};

}  // namespace vorn
