// Opening the profile database.
//
// The open decides by "PRAGMA user_version" alone: 0 with no tables is a new
// file, 12 is current, 1 to 11 needs the upgrade, anything else is not ours
// and is never touched.
#include "core/profile/database/profile_store.hpp"

#include <utility>
#include <vector>

#include "core/profile/database/file_system.hpp"
#include "core/profile/database/schema.hpp"

namespace vorn {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Decides by the schema version whether the file is usable, creating the
// schema in an empty file. Returns whether it did.
Result<bool, ProfileError> settle_schema(ProfileStore& store) {
    auto version = store.connection().user_version();
    if (!version) {
        return fail(std::move(version).error());
    }
    if (*version == kCurrentSchemaVersion) {
        if (auto refused = refuse_foreign_objects(store.connection()); !refused) {
            return fail(std::move(refused).error());
        }
        return false;
    }
    if (*version >= 1 && *version < kCurrentSchemaVersion) {
        return fail(ProfileError::upgrade_required(*version));
    }
    if (*version != 0) {
        return fail(ProfileError::unsupported_schema(*version));
    }
    auto tables = count_user_tables(store);
    if (!tables) {
        return fail(std::move(tables).error());
    }
    if (*tables != 0) {
        return fail(ProfileError::unsupported_schema(0));
    }
    if (auto created = create_schema(store.connection()); !created) {
        return fail(std::move(created).error());
    }
    return true;
}

// Every file SQLite makes beside the database (its journal, and the log and
// shared index of WAL mode) takes the database's permissions, so a private
// database keeps them all private without touching the process-wide umask.
// Ones left from an earlier run are tightened like the database itself.
Result<void, ProfileError> make_private(const std::filesystem::path& path) {
    auto regular = ensure_private_file(path);
    if (!regular) {
        return fail(std::move(regular).error());
    }
    if (!*regular) {
        return fail(ProfileError::database(SQLITE_CANTOPEN, "profile path is not a regular file"));
    }
    // SQLite names them after the database with its links resolved.
    std::error_code unresolved;
    auto database = std::filesystem::canonical(path, unresolved);
    if (unresolved) {
        database = path;
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        auto sidecar = database;
        sidecar += suffix;
        if (auto tightened = tighten_existing_file(sidecar); !tightened) {
            return tightened;
        }
    }
    return {};
}

// Write-ahead logging with one flush per checkpoint instead of several per
// commit: a crash of the program loses nothing committed, a power cut may
// lose the last commits but never corrupts the file. Only a file already
// accepted is switched, since the switch rewrites the file's header; the
// mode stays with the file, the flushing rule with this connection.
Result<void, ProfileError> use_write_ahead_log(ProfileStore& store) {
    return store.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
}

}  // namespace

Result<OpenedProfile, ProfileError> ProfileStore::open_file(const std::filesystem::path& path) {
    if (auto private_file = make_private(path); !private_file) {
        return fail(std::move(private_file).error());
    }
    auto connection = SqliteConnection::open(path, kOpenFlags);
    if (!connection) {
        return fail(std::move(connection).error());
    }
    ProfileStore store(std::move(connection).value());
    if (auto set = store.m_connection.set_busy_timeout(kBusyTimeoutMs); !set) {
        return fail(std::move(set).error());
    }
    if (auto on = store.execute("PRAGMA foreign_keys=ON"); !on) {
        return fail(std::move(on).error());
    }
    auto created = settle_schema(store);
    if (!created) {
        return fail(std::move(created).error());
    }
    if (auto logged = use_write_ahead_log(store); !logged) {
        return fail(std::move(logged).error());
    }
    if (auto indexed = create_history_page_index(store.connection()); !indexed) {
        return fail(std::move(indexed).error());
    }
    return OpenedProfile{std::move(store), *created};
}

Result<ProfileStore, ProfileError> ProfileStore::open(const std::filesystem::path& path) {
    auto opened = open_file(path);
    if (!opened) {
        return fail(std::move(opened).error());
    }
    return std::move(opened->store);
}

Result<Statement, ProfileError> ProfileStore::prepare(std::string_view sql) {
    return Statement::prepare_cached(m_connection, sql);
}

Result<void, ProfileError> ProfileStore::execute(std::string_view sql) {
    return m_connection.execute(sql);
}

Result<Transaction, ProfileError> ProfileStore::begin(TransactionKind kind) {
    return Transaction::begin(m_connection, kind);
}

Result<std::int64_t, ProfileError> count_user_tables(ProfileStore& store) {
    auto statement = store.prepare(
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    return *row ? statement->column_int64(0) : 0;
}

Result<Casemapping, ProfileError> server_casemapping(ProfileStore& store, std::int64_t server_id) {
    auto statement = store.prepare("SELECT casemapping FROM servers WHERE id=?1");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->bind(1, server_id).step();
    if (!row) {
        return fail(std::move(row).error());
    }
    if (!*row) {
        return kDefaultCasemapping;
    }
    return casemapping_from_text(statement->column_text(0)).value_or(kDefaultCasemapping);
}

}  // namespace vorn
