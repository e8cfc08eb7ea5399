// The check that a profile database is sound: SQLite's integrity check, the
// expected schema version and no foreign-key violation.
//
// Every backup copy and every migrated schema passes it before it counts.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {

// Nothing when the database on `connection` passes with version
// `expected_version`; Backup ("integrity or schema mismatch" or "foreign key
// mismatch") when it does not; Database when a check cannot run. Reads only.
Result<void, ProfileError> verify_database(SqliteConnection& connection,
                                           std::int64_t expected_version);

}  // namespace vorn
