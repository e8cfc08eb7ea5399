/*
 * Runs setup_app against real profile files, with XDG_DATA_HOME pointed at a temporary folder and
 * a tray that records its calls. The tests cover a new profile, a tray that fails, an older
 * profile and one that cannot be opened, then the nickname and path lookups by themselves. The
 * environment belongs to the whole process, so each change to it is scoped.
 */
#include "app/shell/startup/setup_app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "core/profile/history/startup_open.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "tests/support/profile_fixtures.hpp"
#include "tests/support/profile_test_support.hpp"
#include "tests/support/temp_folder.hpp"

namespace vorn {
namespace {

// Serves as both the profile's folder name and the expected credential service name.
constexpr std::string_view kIdentifier = "app.vorn.desktop";

// Restores an environment variable when the test ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string, because the pointer from getenv may not survive the setenv or
            // unsetenv below.
            m_old = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // A variable that was unset before is unset again, not left empty;
        // default_nickname_from_env treats the two differently.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class SetupAppTest : public ::testing::Test {
protected:
    TraySync recording_tray(bool succeeds) {
        // The call is recorded before the outcome is chosen, so failed calls are counted too. The
        // function holds `this` and must not outlive the fixture.
        return [this, succeeds](bool enabled) -> Result<void, std::string> {
            tray_calls.push_back(enabled);
            if (!succeeds) {
                return fail(std::string("no watcher"));
            }
            return {};
        };
    }
    std::filesystem::path db_path() const { return folder.path() / kIdentifier / "profile.db"; }

    // Declared before data_home, whose initializer uses its path. Members are destroyed in
    // reverse, so the variable is restored before the folder goes.
    test::TempFolder folder;
    ScopedVariable data_home{"XDG_DATA_HOME", folder.path().c_str()};
    std::vector<bool> tray_calls;
};

TEST_F(SetupAppTest, ANewProfileGivesTheFiveStatesInTheirStartingForm) {
    auto states = setup_app(kIdentifier, recording_tray(true));
    ASSERT_TRUE(states) << states.error();
    AppStates& s = **states;
    EXPECT_EQ(s.profile.db_path, db_path());
    EXPECT_EQ(s.profile.service_name, kIdentifier);
    struct stat info {};
    ASSERT_EQ(::stat(db_path().parent_path().c_str(), &info), 0);
    // The mask keeps the nine permission bits: 0700 is full access for the owner and none for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(db_path()));
    EXPECT_TRUE(*s.profile.database_slot->lock() != nullptr);
    EXPECT_TRUE(s.sessions.lock()->empty());
    EXPECT_TRUE(s.views.lock()->views.empty());
    EXPECT_EQ(s.views.lock()->last_id, 0u);
    EXPECT_FALSE(s.launched);
    EXPECT_FALSE(s.tray_missing);
    // The tray is synced once even when the switch is off, with false.
    EXPECT_EQ(tray_calls, std::vector<bool>{false});
}

TEST_F(SetupAppTest, KeepRunningWithATrayThatCannotBeShownIsReportedAndStartUpGoesOn) {
    {
        // The inner scope closes this store before setup_app opens the same file.
        std::filesystem::create_directories(db_path().parent_path());
        auto opened = open_profile_with_default(db_path(), std::nullopt);
        ASSERT_TRUE(opened);
        GeneralSettings settings;
        settings.keep_running = true;
        ASSERT_TRUE(save_general_settings(opened->store, settings));
    }
    ::testing::internal::CaptureStderr();
    auto states = setup_app(kIdentifier, recording_tray(false));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(states) << states.error();
    EXPECT_EQ(errors, "vorn: the tray icon could not be shown: no watcher\n");
    EXPECT_TRUE((*states)->tray_missing);
    // The failed icon does not turn the user's switch off.
    EXPECT_TRUE(settings_snapshot(*(*states)->profile.settings_holder).keep_running);
    EXPECT_EQ(tray_calls, std::vector<bool>{true});
}

TEST_F(SetupAppTest, AnOlderProfileLeavesTheSlotEmptyWithTheBuiltInSettings) {
    std::filesystem::create_directories(db_path().parent_path());
    // The file already exists with an older layout, so the open reports that an upgrade is
    // required, the one open error setup_app lets pass.
    ASSERT_TRUE(test::run_sqlite3(db_path(), test::fixture_sql(11)));
    auto states = setup_app(kIdentifier, recording_tray(true));
    ASSERT_TRUE(states) << states.error();
    EXPECT_EQ(*(*states)->profile.database_slot->lock(), nullptr);
    EXPECT_FALSE(settings_snapshot(*(*states)->profile.settings_holder).keep_running);
    EXPECT_EQ(tray_calls, std::vector<bool>{false});
}

TEST_F(SetupAppTest, AProfileThatCannotBeOpenedEndsSetupWithItsText) {
    std::filesystem::create_directories(db_path());  // a folder where the file belongs
    auto states = setup_app(kIdentifier, recording_tray(true));
    ASSERT_FALSE(states);
    EXPECT_FALSE(states.error().empty());
    // Setup returned at the failed open, before it reached the tray.
    EXPECT_TRUE(tray_calls.empty());
}

TEST(DefaultNickname, ComesFromUserThenUsername) {
    {
        // An empty USER still counts as set, so USERNAME is not consulted.
        ScopedVariable user("USER", "");
        ScopedVariable username("USERNAME", "other");
        EXPECT_EQ(default_nickname_from_env(), "");
    }
    {
        ScopedVariable user("USER", nullptr);
        ScopedVariable username("USERNAME", "other");
        EXPECT_EQ(default_nickname_from_env(), "other");
    }
    {
        // The bytes 0xff and 0xfe never occur in UTF-8, so USER is passed over although it is set.
        ScopedVariable user("USER", "\xff\xfe");
        ScopedVariable username("USERNAME", "other");
        EXPECT_EQ(default_nickname_from_env(), "other");
    }
    {
        ScopedVariable user("USER", nullptr);
        ScopedVariable username("USERNAME", nullptr);
        EXPECT_EQ(default_nickname_from_env(), std::nullopt);
    }
}

TEST(ProfilePath, UsesTheDataHomeOrTheHomeFolder) {
    test::TempFolder folder;
    {
        // A relative data home is ignored, so the path is built from HOME.
        ScopedVariable data_home("XDG_DATA_HOME", "relative/not/used");
        ScopedVariable home("HOME", folder.path().c_str());
        auto path = profile_db_path(kIdentifier);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, folder.path() / ".local/share/app.vorn.desktop/profile.db");
    }
}

}  // namespace
}  // namespace vorn
