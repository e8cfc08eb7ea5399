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

// The latest page of a conversation is its newest lines by (created_at, id).
// The schema's own index on (server_id, buffer, id) finds the conversation
// but not that order, so without this one SQLite sorts every line of the
// conversation on each load: 188 ms for 200,000 lines, on every reload. It
// belongs to no schema step and leaves the version at 12: a build that
// lacks it opens a file that has it unchanged (its checks are integrity,
// version, foreign keys and the refusal below). Every open and every
// upgrade makes it when the file lacks it.
Result<void, ProfileError> create_history_page_index(SqliteConnection& connection);

// No step of any version creates a trigger or a view. A trigger runs SQL of
// the file's own inside vorn's statements (one that never ends would hang
// the open for ever), so a file holding either is damaged or planted and is
// refused, as Database, before anything is written to it.
Result<void, ProfileError> refuse_foreign_objects(SqliteConnection& connection);

}  // namespace vorn
