// The start-up open on real files: the seeded default server of a new
// profile, the nickname rule, and opens that must seed nothing.
#include "core/profile/history/startup_open.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_removal.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/profile_fixtures.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::query_one;
using test::run_sqlite3;
using test::TempFolder;

// Pins the rule that only the ends are trimmed before the nickname check, and that a failed check
// gives no nickname instead of a repaired one.
TEST(DefaultNicknameTest, TrimmedValidNicknamesOnly) {
    struct Case {
        std::string text;
        std::optional<std::string> nickname;
    };
    // U+3000, the ideographic space, shows that trimming goes beyond ASCII. The space inside "a b"
    // and the control character ending "a\x01" survive the trim, so both texts are refused.
    const Case cases[] = {
        {"bob", "bob"},          {"  alice ", "alice"},  {"\u3000carol\t", "carol"},
        {"", std::nullopt},      {" \t ", std::nullopt}, {"#alice", std::nullopt},
        {"a b", std::nullopt},   {":x", std::nullopt},   {"a,b", std::nullopt},
        {"a\x01", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_nickname_from(c.text), c.nickname) << c.text;
    }
}

// Follows a nickname from the environment into the stored row. Invalid and absent values must both
// end at the fallback, and a valid one must arrive trimmed.
TEST(StartupOpenTest, NewProfileGetsTheDefaultServer) {
    struct Case {
        std::optional<std::string> environment;
        std::string nickname;
    };
    const Case cases[] = {
        {"  alice ", "alice"},
        {"#alice", "vorn_user"},
        {"a b", "vorn_user"},
        {std::nullopt, "vorn_user"},
    };
    for (const auto& c : cases) {
        // A fresh folder per case matters: seeding happens only when the open creates the profile,
        // so a shared file would seed for the first case alone.
        TempFolder folder;
        const auto path = folder / "profile.db";
        std::optional<std::string_view> nickname;
        if (c.environment) {
            // The view borrows the string held in the case table, which outlives the open.
            nickname = *c.environment;
        }
        auto opened = open_profile_with_default(path, nickname);
        ASSERT_TRUE(opened) << opened.error().debug_text();
        // The first server of an empty profile gets id 1, and the open must report that same id.
        EXPECT_EQ(opened->seeded_server_id, std::optional<std::int64_t>(1));

        auto servers = select_live_servers(opened->store);
        ASSERT_TRUE(servers);
        ASSERT_EQ(servers->size(), 1u);
        const SavedServer& server = servers->front();
        EXPECT_EQ(server.name, "OFTC");
        EXPECT_EQ(server.host, "irc.oftc.net");
        EXPECT_EQ(server.port, 6697);
        EXPECT_EQ(server.nickname, c.nickname);
        EXPECT_TRUE(server.tls);
        EXPECT_FALSE(server.autoconnect);
        // Comparing the whole struct also catches a detail the seeding sets by accident; fields
        // not named here must keep their defaults.
        ServerDetails expected;
        expected.realname = "vorn";
        expected.autojoin = {"#vorn", "#OFTC"};
        EXPECT_EQ(server.details, expected);
        EXPECT_FALSE(server.details_unreadable);
    }
}

// An empty server table is not the sign of a new profile. The user may have removed the default
// server, and it must not come back at the next start.
TEST(StartupOpenTest, ExistingProfilesAreNeverSeeded) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    {
        auto first = open_profile_with_default(path, "alice");
        ASSERT_TRUE(first);
        // The inner scope ends after this, so the first store is closed before the same file is
        // opened again.
        ASSERT_TRUE(remove_saved_server(first->store, 1, false, true));
    }
    auto second = open_profile_with_default(path, "alice");
    ASSERT_TRUE(second) << second.error().debug_text();
    EXPECT_EQ(second->seeded_server_id, std::nullopt);
    EXPECT_EQ(query_one(path, "SELECT count(*) FROM servers"), "0");

    // An empty file opened by the upgrade path gets the schema, never a server.
    const auto empty = folder / "empty.db";
    // Creates a file of zero bytes, which SQLite accepts as an empty database; the path exists,
    // yet it has no schema.
    std::ofstream(empty).close();
    auto plain = open_profile(empty);
    ASSERT_TRUE(plain) << plain.error().debug_text();
    EXPECT_EQ(query_one(empty, "PRAGMA user_version"), "12");
    EXPECT_EQ(query_one(empty, "SELECT count(*) FROM servers"), "0");
}

// A profile one schema version behind must be refused with its own version in the error, and
// refused before the clean-ups or the seeding write to it.
TEST(StartupOpenTest, OlderProfilesNeedAnUpgradeAndStayUnchanged) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    ASSERT_TRUE(run_sqlite3(path, test::fixture_sql(11)));
    // Taken after the fixture is loaded, so the later comparison covers just what the open did.
    const auto before = test::file_digest(path);
    auto opened = open_profile_with_default(path, "alice");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), ProfileError::upgrade_required(11));
    EXPECT_EQ(test::file_digest(path), before);
}

// A planted trigger that never ends fires from the open's own clean-ups
// (the command draft's removal, the history purge). Start-up must refuse
// such a file with the usual sentence, long before anyone waits for it.
TEST(StartupOpenTest, RefusesPlantedSchemaObjectsWithoutRunningThem) {
    // The recursion has no end condition, so a count over this view has to exhaust an endless row
    // source and never returns.
    const std::string forever =
        "CREATE VIEW forever AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) "
        "SELECT x FROM n;";
    struct Case {
        std::string name;
        std::string sql;
    };
    // The first two cases hook one clean-up delete each. In the third nothing would ever run the
    // view, so the refusal must come from its presence in the schema.
    const Case cases[] = {
        {"draft removal", forever + "CREATE TRIGGER hang BEFORE DELETE ON drafts BEGIN "
                                    "SELECT count(*) FROM forever; END;"},
        {"history purge", forever + "CREATE TRIGGER hang BEFORE DELETE ON messages BEGIN "
                                    "SELECT count(*) FROM forever; END;"},
        {"a view alone", forever},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder / "profile.db";
        // The returned store is a temporary and closes at the end of this statement, before
        // sqlite3 edits the file.
        ASSERT_TRUE(open_profile(path));
        // SQLite triggers fire per row, so each clean-up needs a row to delete: a draft that is a
        // command, and a message stamped 0 under a confirmed period of 1 day. Without them the
        // planted triggers would stay silent and the test would prove nothing.
        ASSERT_TRUE(
            run_sqlite3(path,
                        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect) "
                        "VALUES (1, 'n', 'h', 6697, 'me', 1, 0);"
                        "INSERT INTO drafts VALUES (1, '#a', '/join #x');"
                        "INSERT INTO messages (server_id, buffer, sender, text, created_at) "
                        "VALUES (1, '#a', 'me', 'old', 0);"
                        "UPDATE history_settings SET retention_days=1, cleanup_confirmed=1;" +
                            c.sql));
        const auto before = test::file_digest(path);

        // Run aside, so that a regression fails this test instead of hanging it.
        std::promise<std::optional<ProfileError>> promise;
        // The future has to be taken before the promise is moved into the thread.
        auto outcome = promise.get_future();
        std::thread([&path, promise = std::move(promise)]() mutable {
            auto opened = open_profile_with_default(path, "alice");
            promise.set_value(opened ? std::nullopt
                                     : std::optional<ProfileError>(std::move(opened).error()));
        }).detach();
        // A start-up that ran the planted view would never end; a checked build
        // on a loaded machine may take seconds over one that does not.
        if (outcome.wait_for(test::kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "start-up did not end";
            // Returning from the test would destroy the folder and the path that the detached
            // thread still uses by reference. Ending the process at once runs no destructors and
            // does not wait for the thread.
            std::_Exit(EXIT_FAILURE);
        }
        const auto error = outcome.get();
        // An empty optional means that the open succeeded, which is a failure here.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, ProfileError::Kind::Database);
        EXPECT_EQ(error->display_text(), "Could not access the local database");
        // The same digest shows that the refusal came before the clean-ups: the old message and
        // the draft are still in the file.
        EXPECT_EQ(test::file_digest(path), before);
    }
}

}  // namespace
}  // namespace vorn
