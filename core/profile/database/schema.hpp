// The profile schema: the SQL batch of each version step and the creation of
// the current schema in an empty file.
//
// The steps are the history of the file format: a new file runs all of them
// (but the rebuild of step 4, which only older files need), an upgrade runs
// the ones its version lacks. Their texts never change once released.
#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {

// The batch that completes schema version `version`, 1 to 12.
std::string_view schema_step_sql(int version);

// Builds the current schema and its version in an empty database, inside one
// "BEGIN DEFERRED" transaction: either all of it lands or nothing does.
Result<void, ProfileError> create_schema(SqliteConnection& connection);

}  // namespace vorn
