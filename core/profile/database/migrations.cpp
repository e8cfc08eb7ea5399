// The migration steps and their conditions. A file at version 1 gets
// `messages` from step 2 with AUTOINCREMENT already, so only versions 2 and 3
// need the rebuild of step 4.
#include "core/profile/database/migrations.hpp"

#include <array>

#include "core/profile/database/database_verification.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/schema.hpp"

namespace vorn {
namespace {

// The table below pairs each step's SQL with a condition, and migrate_schema runs the matching
// steps in table order. A condition judges the version the file started at, not the one reached so
// far. The version number is written once, after the steps and the index, and the commit comes
// last.
template <std::int64_t Version>
bool below(std::int64_t from) {
    return from < Version;
}

bool exactly_one(std::int64_t from) {
    return from == 1;
}
bool two_or_three(std::int64_t from) {
    return from == 2 || from == 3;
}
bool always(std::int64_t) {
    return true;
}

// From version 1, steps 2, 3 and 5 to 12 run and 4 is skipped; from version 3, steps 4 to 12 run.
const std::array<MigrationStep, 11> kMigrationSteps = {{
    {2, exactly_one, schema_step_sql(2)},
    {3, below<3>, schema_step_sql(3)},
    {4, two_or_three, schema_step_sql(4)},
    {5, below<5>, schema_step_sql(5)},
    {6, below<6>, schema_step_sql(6)},
    {7, below<7>, schema_step_sql(7)},
    {8, below<8>, schema_step_sql(8)},
    {9, below<9>, schema_step_sql(9)},
    {10, below<10>, schema_step_sql(10)},
    {11, below<11>, schema_step_sql(11)},
    {12, always, schema_step_sql(12)},
}};

}  // namespace

std::span<const MigrationStep> migration_steps() {
    return kMigrationSteps;
}

Result<void, ProfileError> migrate_schema(SqliteConnection& connection, Transaction transaction,
                                          std::int64_t from, std::span<const MigrationStep> steps) {
    auto found = connection.user_version();
    if (!found) {
        return fail(std::move(found).error());
    }
    // The steps are chosen by `from`, so a stale value would run SQL that does not fit the file.
    if (*found != from) {
        return fail(ProfileError::unsupported_schema(*found));
    }
    for (const auto& step : steps) {
        if (!step.runs_from(from)) {
            continue;
        }
        if (auto done = connection.execute(step.sql); !done) {
            return done;
        }
    }
    if (auto indexed = create_history_page_index(connection); !indexed) {
        return indexed;
    }
    // Must come before verify_database, which reads this number back and compares it with
    // kCurrentSchemaVersion.
    if (auto done = connection.execute("PRAGMA user_version=12"); !done) {
        return done;
    }
    if (auto verified = verify_database(connection, kCurrentSchemaVersion); !verified) {
        return verified;
    }
    return transaction.commit();
}

}  // namespace vorn
