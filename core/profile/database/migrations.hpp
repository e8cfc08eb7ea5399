// The upgrade of an older profile schema (versions 1 to 11) to the current
// one, as an ordered list of steps run in one transaction.
//
// Either the whole way to the current version commits, verified, or the file
// stays exactly as it was: there is never an intermediate version on disk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {

struct MigrationStep {
    // The version this step completes.
    int version;
    // Whether a file found at version `from` needs this step.
    bool (*runs_from)(std::int64_t from);
    std::string_view sql;
};

// The steps of the profile format, in the order they run.
std::span<const MigrationStep> migration_steps();

// Upgrades the schema on `connection` from version `from` to the current one.
// `transaction` must have been begun with "BEGIN IMMEDIATE" after `from` was
// read; the migration takes it over and commits it only after the result
// passes verification. On failure it is rolled back and the error returned
// (UnsupportedSchema when the version changed meanwhile). `steps` is replaced
// only by tests.
Result<void, ProfileError> migrate_schema(SqliteConnection& connection, Transaction transaction,
                                          std::int64_t from,
                                          std::span<const MigrationStep> steps = migration_steps());

}  // namespace vorn
