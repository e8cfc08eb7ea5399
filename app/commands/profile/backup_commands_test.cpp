/*
 * Runs the upgrade and the backup commands against real profile files in temporary folders. The
 * upgrade tests start from an OlderProfile, whose state has an empty database slot, and follow it
 * through refusal, upgrade and use, or through a failed migration. The backup tests start from an
 * open profile and place files, folders and links beside it, to show which names are listed,
 * deleted, reported as failed or refused. Error sentences are compared word for word, so a changed
 * text has to be changed here too.
 */
#include "app/commands/profile/backup_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "app/commands/profile/draft_commands.hpp"
#include "app/commands/profile/history_commands.hpp"
#include "app/commands/profile/server_commands.hpp"
#include "tests/support/profile_command_test_support.hpp"

namespace vorn {
namespace {

using test::OlderProfile;

// Binary mode keeps the file's size equal to the text's length, which the listing test compares.
// The stream is a temporary, so the file is written and closed when the statement ends.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Directory iteration has no fixed order; the set gives the names a sorted one that can be
// compared.
std::set<std::string> folder_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Keeps the order of the list but drops names and sizes, so a test can check what an upgrade left
// without knowing the number in each file name.
std::vector<std::string> kinds_of(const std::vector<BackupFile>& files) {
    std::vector<std::string> kinds;
    for (const auto& file : files) {
        kinds.push_back(file.kind);
    }
    return kinds;
}

// Every command that reaches the profile database, each with arguments it
// would accept.
std::vector<std::pair<std::string, std::function<std::optional<std::string>(Profile&)>>>
database_commands(Sessions& sessions) {
    // The commands return results of different value types. Reducing each to its error message, or
    // to none on success, lets them share one function type in the table.
    const auto error_of = [](const auto& result) -> std::optional<std::string> {
        if (result) {
            return std::nullopt;
        }
        return result.error().message;
    };
    // The lambdas copy error_of, so they stay usable after this function returns. The one for
    // update_server also holds a reference to the sessions, which therefore have to outlive the
    // table. A new command that needs the profile database belongs here, or the upgrade test will
    // not cover it.
    return {
        {"load_history", [=](Profile& p) { return error_of(load_history(1, "#vorn", p)); }},
        {"list_buffers", [=](Profile& p) { return error_of(list_buffers(1, p)); }},
        {"clear_history", [=](Profile& p) { return error_of(clear_history(true, p)); }},
        {"clear_buffer", [=](Profile& p) { return error_of(clear_buffer(1, "#vorn", true, p)); }},
        {"history_settings", [=](Profile& p) { return error_of(history_settings(p)); }},
        {"set_history_enabled", [=](Profile& p) { return error_of(set_history_enabled(true, p)); }},
        {"set_retention", [=](Profile& p) { return error_of(set_retention(30, true, p)); }},
        {"load_draft", [=](Profile& p) { return error_of(load_draft(1, "#vorn", p)); }},
        {"save_draft", [=](Profile& p) { return error_of(save_draft(1, "#vorn", "x", p)); }},
        {"set_buffer_closed",
         [=](Profile& p) { return error_of(set_buffer_closed(1, "#vorn", false, p)); }},
        {"list_servers", [=](Profile& p) { return error_of(list_servers(p)); }},
        {"list_archived_servers", [=](Profile& p) { return error_of(list_archived_servers(p)); }},
        {"update_server",
         [=, &sessions](Profile& p) {
             return error_of(
                 update_server(1, NewServer{"Net", "irc.example.net", 6697, "alice", true, false},
                               ServerDetails{}, p, sessions));
         }},
        {"delete_archived_server",
         [=](Profile& p) { return error_of(delete_archived_server(5, true, p)); }},
        {"pending_credential_cleanup",
         [=](Profile& p) { return error_of(pending_credential_cleanup(p)); }},
        {"set_network_connect",
         [=](Profile& p) { return error_of(set_network_connect(1, true, p)); }},
    };
}

// The stored settings hold one flag that is true and one that is false, so the checks after the
// upgrade show that both values were read from the document.
TEST(ProfileUpgradeTest, EveryProfileCommandWaitsForTheUpgradeWhichThenServesThemAll) {
    OlderProfile older(11,
                       "UPDATE settings SET value='{\"keepRunning\":true,\"showJoin\":false}' "
                       "WHERE name='general';");
    auto profile = older.state();
    Sessions sessions(kSessionsLockPoisoned);

    ASSERT_EQ(profile_needs_upgrade(profile).value(), true);
    for (const auto& [name, command] : database_commands(sessions)) {
        EXPECT_EQ(command(profile), "The local profile needs an upgrade.") << name;
    }
    // Checked after all the refusals: a command that is turned away must leave nothing beside the
    // database, neither a backup nor a journal file.
    EXPECT_EQ(folder_names(older.folder()), std::set<std::string>{"profile.db"});

    ASSERT_TRUE(upgrade_profile(profile));
    EXPECT_EQ(profile_needs_upgrade(profile).value(), false);
    const auto settings = settings_snapshot(*profile.settings_holder);
    EXPECT_TRUE(settings.keep_running);
    EXPECT_FALSE(settings.show_join);
    const auto backups = list_backups(profile);
    ASSERT_TRUE(backups) << backups.error().message;
    EXPECT_EQ(kinds_of(*backups), std::vector<std::string>{"backup"});

    for (const auto& [name, command] : database_commands(sessions)) {
        const auto error = command(profile);
        // A command may still fail here for a reason of its own, since the table's arguments need
        // not match stored rows. Only the two sentences that mean the database was not reached are
        // ruled out.
        EXPECT_NE(error, "The local profile needs an upgrade.") << name;
        EXPECT_NE(error, "The local profile is unavailable.") << name;
    }
    const auto page = load_history(1, "#vorn", profile);
    ASSERT_TRUE(page) << page.error().message;
}

// The digest covers the file's content, so even a small write by either call would show. The empty
// backup list proves that the early return comes before the copy is made.
TEST(ProfileUpgradeTest, UpgradingAnOpenProfileDoesNothing) {
    test::TestProfile file;
    auto profile = test::profile_state(file.path(), file.handle());
    const auto before = test::file_digest(file.path());
    EXPECT_EQ(profile_needs_upgrade(profile).value(), false);
    ASSERT_TRUE(upgrade_profile(profile));
    ASSERT_TRUE(upgrade_profile(profile));
    EXPECT_EQ(test::file_digest(file.path()), before);
    EXPECT_EQ(list_backups(profile).value(), std::vector<BackupFile>{});
}

// The holder is first given settings that differ from the defaults. Otherwise the last check would
// also pass if the upgrade had left the holder untouched.
TEST(ProfileUpgradeTest, UnreadableSettingsLeaveTheDefaultsInForce) {
    OlderProfile older(10, "UPDATE settings SET value='not json' WHERE name='general';");
    auto profile = older.state();
    GeneralSettings changed;
    changed.keep_running = true;
    replace_settings(*profile.settings_holder, changed);
    ASSERT_TRUE(upgrade_profile(profile));
    EXPECT_EQ(settings_snapshot(*profile.settings_holder), GeneralSettings{});
}

// The only step is numbered 10, one above the profile's version 9, so it is due, and its text is
// something the database has to reject. The failure must leave the slot empty, so that commands go
// on asking for the upgrade.
TEST(ProfileUpgradeTest, AFailedMigrationKeepsBothCopiesAndTheSlotEmpty) {
    OlderProfile older(9);
    auto profile = older.state();
    static constexpr MigrationStep kBroken[] = {
        {10, [](std::int64_t) { return true; }, "THIS IS NOT SQL"},
    };
    UpgradeOptions options;
    options.steps = kBroken;
    const auto failed = upgrade_profile_with(profile, options);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "The profile could not be upgraded. Check access and available disk space. vorn "
              "will not retry automatically.");
    EXPECT_EQ(profile_needs_upgrade(profile).value(), true);
    EXPECT_EQ(list_servers(profile).error().message, "The local profile needs an upgrade.");
    const auto backups = list_backups(profile);
    ASSERT_TRUE(backups) << backups.error().message;
    EXPECT_EQ(kinds_of(*backups), (std::vector<std::string>{"backup", "failed"}));
    // Read straight from the file at the profile's own path: the version is still 9, so the failed
    // step left no half-upgraded database in place.
    EXPECT_EQ(test::query_one(older.path(), "PRAGMA user_version"), "9");
}

// A broken lock says nothing about the slot's content, so it must not be mistaken for a pending
// upgrade. The query, the upgrade and an ordinary command all give the same sentence.
TEST(ProfileUpgradeTest, ABrokenSlotLockMakesTheProfileUnavailable) {
    OlderProfile older(9);
    auto profile = older.state();
    test::break_lock(*profile.database_slot);
    EXPECT_EQ(profile_needs_upgrade(profile).error().message, "The local profile is unavailable.");
    EXPECT_EQ(upgrade_profile(profile).error().message, "The local profile is unavailable.");
    EXPECT_EQ(list_servers(profile).error().message, "The local profile is unavailable.");
}

// The folder is taken from the base class's file, which is already constructed when this member is
// initialised.
class BackupCommandsTest : public test::ProfileCommandTest {
protected:
    const std::filesystem::path folder = file.path().parent_path();
};

// A listed name is the database's file name, then ".backup." or ".failed.", then digits alone, so
// "1x" and an empty ending are passed over, as is another database's copy. The folder and the link
// have fitting names but are not regular files. The expected sizes 2 and 4 are the lengths of "ab"
// and "abcd", and the result is sorted although the failed copy was written first.
TEST_F(BackupCommandsTest, ListsOnlyThisProfilesBackupFilesByName) {
    write_file(folder / "profile.db.failed.20", "abcd");
    write_file(folder / "profile.db.backup.3", "ab");
    write_file(folder / "profile.db.backup.1x", "no");
    write_file(folder / "profile.db.backup.", "no");
    write_file(folder / "other.db.backup.1", "no");
    std::filesystem::create_directory(folder / "profile.db.backup.7");
    std::filesystem::create_symlink(folder / "profile.db.backup.3", folder / "profile.db.backup.8");
    const auto listed = list_backups(profile);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(*listed, (std::vector<BackupFile>{{"profile.db.backup.3", "backup", 2},
                                                {"profile.db.failed.20", "failed", 4}}));
}

TEST_F(BackupCommandsTest, DeletesConfirmedBackupNamesOnce) {
    write_file(folder / "profile.db.backup.1", "a");
    write_file(folder / "profile.db.failed.2", "b");
    std::filesystem::create_directory(folder / "profile.db.backup.3");
    const auto refused = delete_backups({"profile.db.backup.1"}, false, profile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Confirm before deleting backups.");

    // Five names go in and four come out, because the repeated one counts once. The missing file 9
    // and the folder 3 have valid names, so they are reported as failed while the call as a whole
    // succeeds and still goes on to delete the last name. Both lists keep the order of the
    // request.
    const auto deleted =
        delete_backups({"profile.db.backup.1", "profile.db.backup.1", "profile.db.backup.9",
                        "profile.db.backup.3", "profile.db.failed.2"},
                       true, profile);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(deleted->deleted,
              (std::vector<std::string>{"profile.db.backup.1", "profile.db.failed.2"}));
    EXPECT_EQ(deleted->failed,
              (std::vector<std::string>{"profile.db.backup.9", "profile.db.backup.3"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "profile.db.backup.3"));
}

// The link's name is well formed, so the selection is accepted and the entry ends up among the
// failed ones. Neither the link nor the file it points to may be removed.
TEST_F(BackupCommandsTest, ASymbolicLinkIsNeverFollowed) {
    test::TempFolder elsewhere;
    write_file(elsewhere / "precious", "keep");
    std::filesystem::create_symlink(elsewhere / "precious", folder / "profile.db.backup.5");
    const auto deleted = delete_backups({"profile.db.backup.5"}, true, profile);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(deleted->failed, std::vector<std::string>{"profile.db.backup.5"});
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "precious"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "profile.db.backup.5"));
}

// Each selection puts a valid, existing backup before one bad name. That backup has to survive all
// five calls, which shows that every name is checked before the first file is deleted. The bad
// names cover the database itself, paths with folders, a suffix that is not all digits and another
// database's copy.
TEST_F(BackupCommandsTest, ASelectionWithAnyOtherNameIsRefusedAsAWhole) {
    write_file(folder / "profile.db.backup.1", "a");
    const std::vector<std::vector<std::string>> selections = {
        {"profile.db.backup.1", "profile.db"},
        {"profile.db.backup.1", "../profile.db.backup.1"},
        {"profile.db.backup.1", "sub/profile.db.backup.1"},
        {"profile.db.backup.1", "profile.db.backup.1a"},
        {"profile.db.backup.1", "other.db.backup.1"},
    };
    for (const auto& names : selections) {
        const auto refused = delete_backups(names, true, profile);
        // The last name is the offending one, so it identifies the selection that was wrongly
        // accepted.
        ASSERT_FALSE(refused) << names.back();
        EXPECT_EQ(refused.error().message, "Invalid backup selection.");
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "profile.db.backup.1"));
    EXPECT_TRUE(std::filesystem::exists(file.path()));
}

TEST_F(BackupCommandsTest, AtMostOneHundredNamesAtOnce) {
    std::vector<std::string> names;
    // Counting from 0 to 100 gives 101 names, one over the limit.
    for (int i = 0; i < 101; ++i) {
        names.push_back("profile.db.backup." + std::to_string(i));
        write_file(folder / names.back(), "x");
    }
    const auto refused = delete_backups(names, true, profile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Invalid backup selection.");
    // Drops the name ending in 100 but leaves its file. The remaining 100 names are accepted and
    // deleted, so exactly that one file is still listed at the end.
    names.pop_back();
    const auto deleted = delete_backups(names, true, profile);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(deleted->deleted.size(), 100u);
    EXPECT_EQ(list_backups(profile).value().size(), 1u);
}

// The waiting profile has its own folder, apart from the fixture's, and its slot is empty. Both
// commands must still succeed, as they need only the path and never the open database.
TEST_F(BackupCommandsTest, BackupCommandsWorkWhileTheProfileWaitsForItsUpgrade) {
    OlderProfile older(9);
    auto waiting = older.state();
    write_file(older.folder() / "profile.db.backup.1", "a");
    EXPECT_EQ(list_backups(waiting).value().size(), 1u);
    const auto deleted = delete_backups({"profile.db.backup.1"}, true, waiting);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(deleted->deleted, std::vector<std::string>{"profile.db.backup.1"});
}

}  // namespace
}  // namespace vorn
