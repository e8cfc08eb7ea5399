// Verification of a profile database. Only the first row of the integrity
// check matters: it is "ok" exactly when SQLite found nothing wrong.
#include "core/profile/database/database_verification.hpp"

#include <string>

namespace vorn {
namespace {

Result<std::string, ProfileError> integrity_check(SqliteConnection& connection) {
    auto statement = Statement::prepare(connection, "PRAGMA integrity_check");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    return *row ? statement->column_text(0) : std::string();
}

Result<bool, ProfileError> has_foreign_key_violation(SqliteConnection& connection) {
    auto statement = Statement::prepare(connection, "PRAGMA foreign_key_check");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    // SQLite returns one row per violation, so whether the first step finds a row is the whole
    // answer.
    return statement->step();
}

}  // namespace

Result<void, ProfileError> verify_database(SqliteConnection& connection,
                                           std::int64_t expected_version) {
    auto integrity = integrity_check(connection);
    if (!integrity) {
        return fail(std::move(integrity).error());
    }
    auto version = connection.user_version();
    if (!version) {
        return fail(std::move(version).error());
    }
    // Both causes share one context: a sound file at version 12 checked against 11 also reports
    // the integrity error.
    if (*integrity != "ok" || *version != expected_version) {
        return fail(ProfileError::backup(std::string(kBackupContextIntegrity)));
    }
    auto violation = has_foreign_key_violation(connection);
    if (!violation) {
        return fail(std::move(violation).error());
    }
    if (*violation) {
        return fail(ProfileError::backup(std::string(kBackupContextForeignKey)));
    }
    return {};
}

}  // namespace vorn
