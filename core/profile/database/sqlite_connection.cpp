// The RAII layer over SQLite: connections, statements and transactions, each
// failure turned into a Database error with SQLite's code and message.
#include "core/profile/database/sqlite_connection.hpp"

#include <limits>
#include <utility>

namespace vorn {

// Wraps SQLite's C handles in owning objects and reports failures as values. SQL goes either
// straight through SqliteConnection::execute() or through a Statement, which is prepared, bound,
// stepped and read in that order, and whose Releaser finalizes the handle or returns it to the
// connection's statement cache. Transaction builds on the cached statements and rolls back on
// destruction unless commit() succeeded. The error text is SQLite's latest for the connection, so
// it has to be read before another call on that connection replaces it.
ProfileError database_error(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return ProfileError::database(code, message != nullptr ? message : "");
}

Result<SqliteConnection, ProfileError> SqliteConnection::open(const std::filesystem::path& path,
                                                              int flags) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Takes ownership before the code is checked, because SQLite usually hands out a handle even
    // when opening fails, and that handle must still be closed. If it gave none, the error falls
    // back to the code's generic text.
    SqliteConnection connection(raw);
    if (code != SQLITE_OK) {
        return fail(database_error(raw, code));
    }
    // From here on failures carry the detailed code: a broken unique index reads 2067 instead of
    // the plain constraint code 19.
    sqlite3_extended_result_codes(raw, 1);
    return connection;
}

// Runs the statements of the batch one after another and stops at the first failure. Those before
// it stay applied unless the caller holds a transaction.
Result<void, ProfileError> SqliteConnection::execute(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    const int code = sqlite3_exec(m_db.get(), text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return fail(last_error());
    }
    return {};
}

// For a single statement only: whatever follows the first one in `sql` is not compiled. The
// statement goes back to the cache when the local is destroyed.
Result<void, ProfileError> SqliteConnection::execute_cached(std::string_view sql) {
    auto statement = Statement::prepare_cached(*this, sql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    return statement->run();
}

Result<void, ProfileError> SqliteConnection::set_busy_timeout(int milliseconds) {
    const int code = sqlite3_busy_timeout(m_db.get(), milliseconds);
    if (code != SQLITE_OK) {
        return fail(database_error(m_db.get(), code));
    }
    return {};
}

Result<std::int64_t, ProfileError> SqliteConnection::user_version() {
    auto statement = Statement::prepare(*this, "PRAGMA user_version");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // Reported as an error, not as 0, because 0 is what a file with no version set reads.
    if (!*row) {
        return fail(ProfileError::database(SQLITE_ERROR, "user_version returned no row"));
    }
    return statement->column_int64(0);
}

// Autocommit is off between BEGIN or an outermost SAVEPOINT and its end. SQLite can also end a
// transaction itself after a serious error, and this then turns false.
bool SqliteConnection::in_transaction() const {
    return m_db != nullptr && sqlite3_get_autocommit(m_db.get()) == 0;
}

std::int64_t SqliteConnection::changes() const {
    return sqlite3_changes64(m_db.get());
}

// An insert that adds no row leaves the previous value in place, so this is meaningful only right
// after a successful insert.
std::int64_t SqliteConnection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(m_db.get());
}

ProfileError SqliteConnection::last_error() const {
    if (m_db == nullptr) {
        return ProfileError::database(SQLITE_MISUSE, "connection is closed");
    }
    return database_error(m_db.get(), sqlite3_extended_errcode(m_db.get()));
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        // The old statements and handle go before the new ones arrive, as a statement must not
        // outlive its connection. The self-check above keeps this from closing the very handle
        // being moved.
        close();
        m_db = std::move(other.m_db);
        m_statements = std::move(other.m_statements);
    }
    return *this;
}

void SqliteConnection::close() {
    // The cache is dropped before the handle. Cached statements still in use then find it gone in
    // Releaser and are finalized there.
    m_statements.reset();
    m_db.reset();
}

void Statement::Releaser::operator()(sqlite3_stmt* statement) const {
    if (slot != nullptr) {
        // The slot belongs to the cache, so it may be touched only while the cache is alive;
        // `kept` holds it for the length of the call.
        if (const auto kept = cache.lock()) {
            StatementCache::give_back(*slot, statement);
            return;
        }
    }
    sqlite3_finalize(statement);
}

Result<sqlite3_stmt*, ProfileError> Statement::prepare_raw(SqliteConnection& connection,
                                                           std::string_view sql, unsigned flags) {
    if (connection.handle() == nullptr) {
        return fail(connection.last_error());
    }
    // The length is passed as an int. A larger size could turn negative, which SQLite takes to
    // mean "read up to the terminator".
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail(ProfileError::database(SQLITE_TOOBIG, "statement too long"));
    }
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v3(connection.handle(), sql.data(),
                                        static_cast<int>(sql.size()), flags, &raw, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(raw);
        return fail(database_error(connection.handle(), code));
    }
    // Text with only blanks or comments compiles to SQLITE_OK and a null statement; refusing it
    // here keeps null out of Statement.
    if (raw == nullptr) {
        return fail(ProfileError::database(SQLITE_MISUSE, "empty statement"));
    }
    return raw;
}

Result<Statement, ProfileError> Statement::prepare(SqliteConnection& connection,
                                                   std::string_view sql) {
    auto raw = prepare_raw(connection, sql, 0);
    if (!raw) {
        return fail(std::move(raw).error());
    }
    return Statement(*raw, Releaser{});
}

Result<Statement, ProfileError> Statement::prepare_cached(SqliteConnection& connection,
                                                          std::string_view sql) {
    StatementCache::Slot* slot = nullptr;
    if (connection.handle() != nullptr && connection.m_statements) {
        slot = connection.m_statements->slot_for(sql);
    }
    // Without a slot the statement is an ordinary one, finalized after use. A closed connection
    // also comes this way and gets its error from prepare_raw().
    if (slot == nullptr) {
        return prepare(connection, sql);
    }
    Releaser releaser{connection.m_statements, slot};
    if (sqlite3_stmt* idle = StatementCache::take(*slot)) {
        return Statement(idle, std::move(releaser));
    }
    // No idle statement was available, so a new one is compiled. The flag tells SQLite that it
    // will be kept for long.
    auto raw = prepare_raw(connection, sql, SQLITE_PREPARE_PERSISTENT);
    if (!raw) {
        return fail(std::move(raw).error());
    }
    return Statement(*raw, std::move(releaser));
}

void Statement::remember_bind_result(int code) {
    // Only the first failure is kept, so binds can be chained without checks and step() reports
    // the original cause.
    if (code != SQLITE_OK && m_bind_error == SQLITE_OK) {
        m_bind_error = code;
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    remember_bind_result(sqlite3_bind_int64(m_statement.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not live until step().
    remember_bind_result(sqlite3_bind_text64(m_statement.get(), index, text.data(), text.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_null(int index) {
    remember_bind_result(sqlite3_bind_null(m_statement.get(), index));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind_null(index);
}

Result<bool, ProfileError> Statement::step() {
    sqlite3* db = sqlite3_db_handle(m_statement.get());
    // Checked before running, since a parameter whose bind failed would not hold the intended
    // value. The null handle selects the code's own text, because the connection's message may
    // belong to a later call.
    if (m_bind_error != SQLITE_OK) {
        return fail(database_error(nullptr, m_bind_error));
    }
    const int code = sqlite3_step(m_statement.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    // False means finished. Stepping again without a reset would start the statement over.
    if (code == SQLITE_DONE) {
        return false;
    }
    return fail(database_error(db, sqlite3_extended_errcode(db)));
}

Result<void, ProfileError> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            return {};
        }
    }
}

// sqlite3_reset alone keeps the old bindings; clearing them makes a forgotten bind NULL instead of
// the previous row's value. Its return code only repeats a failure step() has already reported.
void Statement::reset() {
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
    m_bind_error = SQLITE_OK;
}

// Columns count from 0, while bind() indexes count from 1. NULL reads as 0;
// column_optional_int64() tells the two apart.
std::int64_t Statement::column_int64(int column) const {
    return sqlite3_column_int64(m_statement.get(), column);
}

std::string Statement::column_text(int column) const {
    // The text must be fetched before its size, because fetching may convert the value and change
    // its length. The result is a copy, as SQLite's pointer dies with the next step or reset.
    const auto* text = sqlite3_column_text(m_statement.get(), column);
    const int size = sqlite3_column_bytes(m_statement.get(), column);
    if (text == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

bool Statement::column_is_null(int column) const {
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

// Ask before reading the value: after a converting read such as column_text() on an integer,
// SQLite leaves the reported type undefined.
bool Statement::column_is_text(int column) const {
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_TEXT;
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
    if (column_is_null(column)) {
        return std::nullopt;
    }
    return column_int64(column);
}

Result<Transaction, ProfileError> Transaction::begin(SqliteConnection& connection,
                                                     TransactionKind kind) {
    // Savepoints of one connection nest like the guards that own them, so one
    // name serves: each release or rollback finds the innermost of that name.
    // The texts are few and run for every stored line, so they stay prepared.
    const bool nested = connection.in_transaction();
    // `kind` counts only for an outermost transaction; a nested one lives under the lock mode its
    // outer transaction began with.
    const char* statement = nested                               ? "SAVEPOINT nested"
                            : kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE"
                                                                 : "BEGIN DEFERRED";
    if (auto begun = connection.execute_cached(statement); !begun) {
        return fail(begun.error());
    }
    return Transaction(connection, nested);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_connection(other.m_connection),
      m_nested(other.m_nested),
      m_active(std::exchange(other.m_active, false)) {}

Transaction::~Transaction() {
    rollback();
}

Result<void, ProfileError> Transaction::commit() {
    if (!m_active) {
        return fail(ProfileError::database(SQLITE_MISUSE, "transaction already ended"));
    }
    // A COMMIT that fails, for instance as busy, can leave the transaction open, so it is rolled
    // back here. `done` already holds the original error.
    if (auto done = m_connection->execute_cached(m_nested ? "RELEASE nested" : "COMMIT"); !done) {
        rollback();
        return done;
    }
    m_active = false;
    return {};
}

void Transaction::rollback() {
    // SQLite may have rolled back by itself after an error, and a second ROLLBACK would then fail.
    if (m_active && m_connection->in_transaction()) {
        if (m_nested) {
            // ROLLBACK TO undoes the changes but leaves the savepoint on the stack. Without the
            // RELEASE, an outer guard of the same name would release this one instead of its own.
            if (m_connection->execute_cached("ROLLBACK TO nested")) {
                [[maybe_unused]] auto released = m_connection->execute_cached("RELEASE nested");
            }
        } else {
            [[maybe_unused]] auto undone = m_connection->execute_cached("ROLLBACK");
        }
    }
    m_active = false;
}

}  // namespace vorn
