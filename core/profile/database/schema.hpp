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

// No step of any version creates a trigger or a view. A trigger runs SQL of
// the file's own inside vorn's statements (one that never ends would hang
// the open for ever), so a file holding either is damaged or planted and is
// refused, as Database, before anything is written to it.
Result<void, ProfileError> refuse_foreign_objects(SqliteConnection& connection);

}  // namespace vorn
