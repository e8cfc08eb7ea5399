// The `Profile` state over a real profile file, as start-up builds it, for
// the tests of the profile commands: either over an open test profile, or
// with an empty database slot over an older profile that waits for its
// upgrade.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/profile_state.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/profile_fixtures.hpp"
#include "tests/support/profile_test_support.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {

inline Profile profile_state(const std::filesystem::path& path, ProfileHandle database) {
    Profile profile = command_profile(std::move(database));
    profile.db_path = path;
    return profile;
}

// An open profile, shared as the commands receive it.
class ProfileCommandTest : public ::testing::Test {
protected:
    TestProfile file;
    Profile profile = profile_state(file.path(), file.handle());
};

// A profile of an older schema at start-up: the file exists, the slot is
// empty.
class OlderProfile {
public:
    explicit OlderProfile(int version, const std::string& extra_sql = "") {
        EXPECT_TRUE(run_sqlite3(m_path, fixture_sql(version) + extra_sql));
    }

    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    Profile state() const { return profile_state(m_path, nullptr); }

private:
    TempFolder m_folder;
    std::filesystem::path m_path = m_folder / "profile.db";
};

}  // namespace vorn::test
