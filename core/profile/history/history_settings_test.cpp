// History settings, the retention policy and clearing on a real profile file.
#include "core/profile/history/history_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/profile/history/startup_open.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::kSecondsPerDayForTests;
using test::kTestNowSeconds;
using test::TestProfile;

// Counts back from the fixed test time, not the machine's clock, so a line's age against a
// retention period is the same on each run. days_ago(100) lies outside a 90-day period,
// days_ago(10) inside it.
std::int64_t days_ago(std::int64_t days) {
    return kTestNowSeconds - days * kSecondsPerDayForTests;
}

TEST(HistorySettingsTest, StartsOnWithUnconfirmedNinetyDaysAndSwitchesSaving) {
    TestProfile profile;
    auto& store = profile.store();
    // The three values are the saving switch, the period in days and its confirmation. A new
    // profile thus has a period of 90 days that deletes nothing until it is confirmed.
    EXPECT_EQ(load_history_settings(store).value(), (HistorySettings{true, 90, false}));
    profile.add_server(1, "Home");
    // At 400 days this line is far older than the 90-day period. It is still counted below, so
    // switching saving off and on neither purges nor clears what is stored.
    profile.add_line(1, "#a", "bob", "kept", days_ago(400));
    ASSERT_TRUE(set_history_saving(store, false));
    EXPECT_EQ(load_history_settings(store).value(), (HistorySettings{false, 90, false}));
    ASSERT_TRUE(set_history_saving(store, true));
    EXPECT_TRUE(load_history_settings(store).value().enabled);
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "1");

    // The settings live in one row. Without it, loading must fail with a database error and not
    // fall back to defaults, since a made-up policy could delete lines or save them unasked.
    profile.sql("DELETE FROM history_settings;");
    auto missing = load_history_settings(store);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ProfileError::Kind::Database);
}

TEST(HistorySettingsTest, RetentionNeedsConfirmationAndARange) {
    TestProfile profile;
    struct Case {
        std::optional<std::uint32_t> days;
        bool confirmed;
        std::string sentence;
    };
    // The pair 0 and false breaks both rules and gets the confirmation sentence, so confirmation
    // is checked before the range. Having no period at all needs confirming too. With confirmation
    // given, 0 and 36501 sit just outside the two ends of the range.
    const Case cases[] = {
        {90, false, "Confirm the retention policy before applying it."},
        {0, false, "Confirm the retention policy before applying it."},
        {std::nullopt, false, "Confirm the retention policy before applying it."},
        {0, true, "Retention must be between 1 and 36500 days."},
        {36501, true, "Retention must be between 1 and 36500 days."},
    };
    for (const auto& c : cases) {
        auto set = set_retention_policy(profile.store(), c.days, c.confirmed, profile.clock());
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), ProfileError::invalid(c.sentence));
        // All cases share one profile, so the unchanged row after each shows that a refused call
        // writes nothing. The third column is the period in days and the fourth the confirmation.
        EXPECT_EQ(profile.one("SELECT * FROM history_settings"), "1|1|90|0");
    }
    // The value returned is the number of lines the new policy purged, 0 here because no line is
    // stored. 36500 and, below, 1 are accepted, so both ends of the range are inclusive.
    EXPECT_EQ(set_retention_policy(profile.store(), 36500, true, profile.clock()).value(), 0u);
    EXPECT_EQ(profile.one("SELECT * FROM history_settings"), "1|1|36500|1");
    EXPECT_EQ(set_retention_policy(profile.store(), 1, true, profile.clock()).value(), 0u);
    // An empty period is a valid confirmed choice: it is saved as no period with the confirmation
    // set, which differs from the unconfirmed 90 days of a new profile.
    EXPECT_EQ(set_retention_policy(profile.store(), std::nullopt, true, profile.clock()).value(),
              0u);
    EXPECT_EQ(load_history_settings(profile.store()).value(),
              (HistorySettings{true, std::nullopt, true}));
}

TEST(HistorySettingsTest, PurgesAtOpenAndWhenAPeriodIsConfirmed) {
    TestProfile profile;
    profile.add_server(1, "Home");
    // The two lines lie on either side of the 90-day limit, at 100 and 10 days, so the purge has
    // to tell them apart and not just empty the table.
    profile.add_line(1, "#a", "bob", "old", days_ago(100));
    profile.add_line(1, "#a", "bob", "new", days_ago(10));
    // An unconfirmed period purges nothing, at open either.
    ASSERT_TRUE(open_profile(profile.path(), profile.clock()));
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "2");

    // A clock before 1970 keeps the old policy.
    profile.set_now_ms(-5);
    // The cutoff is derived from the clock, so a bad clock has to be refused before the policy is
    // saved. The row still reads 90 days, unconfirmed, afterwards.
    auto early = set_retention_policy(profile.store(), 90, true, profile.clock());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), ProfileError::invalid("System clock is invalid."));
    EXPECT_EQ(profile.one("SELECT * FROM history_settings"), "1|1|90|0");
    profile.set_now_ms(kTestNowSeconds * 1000);

    // The period stays at 90 days and only the confirmation is new, yet that is enough to purge at
    // once: the line of 100 days goes and is counted in the result.
    EXPECT_EQ(set_retention_policy(profile.store(), 90, true, profile.clock()).value(), 1u);
    EXPECT_EQ(profile.rows("SELECT text FROM messages"), std::vector<std::string>{"new"});

    // Saving off does not stop the purge at open.
    profile.sql("UPDATE history_settings SET enabled=0, retention_days=5;");
    // The confirmation set above is still in the row, so the shorter period of 5 days takes effect
    // at open and removes the line that is 10 days old.
    ASSERT_TRUE(open_profile(profile.path(), profile.clock()));
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "0");
}

TEST(HistorySettingsTest, ClearingAConversationReportsThroughIdAndOpensIt) {
    TestProfile profile;
    profile.add_server(1, "Home");
    auto& store = profile.store();
    auto refused = clear_buffer_history(store, 1, "#a", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ProfileError::invalid("Confirm before clearing this conversation."));
    // The result pairs the number of deleted lines with a mark, the id up to which lines were
    // cleared. In a profile that never stored a line the mark is left empty.
    EXPECT_EQ(clear_buffer_history(store, 1, "#a", true).value(), (ClearedMessages{0, {}}));

    // The braces test the folding: IRC case rules can treat '[' as the upper case of '{', so "#A["
    // below has to reach the lines stored under "#a{".
    profile.add_line(1, "#a{", "bob", "one", kTestNowSeconds);
    profile.add_line(1, "#a{", "bob", "two", kTestNowSeconds);
    profile.add_line(1, "#b", "bob", "three", kTestNowSeconds);
    // Both conversations are closed, and the one to be cleared also has a draft and a remembered
    // spelling. This shows which of these a clear touches and which it must leave alone.
    profile.sql(R"(INSERT INTO drafts VALUES (1, '#a{', 'unsent');
                   INSERT INTO settings VALUES ('closed_buffers', '{"1":["#a{","#b"]}');
                   INSERT INTO settings VALUES ('buffer_names', '{"1":{"#a{":"#A["}}');)");
    EXPECT_EQ(clear_buffer_history(store, 1, "#A[", true).value(), (ClearedMessages{2, 3}));
    EXPECT_EQ(profile.rows("SELECT text FROM messages"), std::vector<std::string>{"three"});
    // Clearing a conversation takes it out of the closed list. "#b" keeps its place, so the list
    // is edited and not reset.
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"),
              R"({"1":["#b"]})");
    EXPECT_EQ(profile.one("SELECT text FROM drafts"), "unsent");
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='buffer_names'"),
              R"({"1":{"#a{":"#A["}})");

    // Ids are never reused: the mark still counts the deleted lines.
    EXPECT_EQ(clear_buffer_history(store, 1, "#nothing", true).value(), (ClearedMessages{0, 3}));
    // This deletes the last remaining line, and the mark is still 3: it doesn't depend on the rows
    // left in the table.
    EXPECT_EQ(clear_buffer_history(store, 1, "#b", true).value(), (ClearedMessages{1, 3}));
    // Once the last closed name of a server is removed, the server's key goes too, leaving an
    // empty object rather than an empty list.
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"), "{}");
}

TEST(HistorySettingsTest, ClearingEverythingKeepsOnlyClosedConversationsWithDrafts) {
    TestProfile profile;
    profile.add_server(1, "Home");
    profile.add_server(2, "Work");
    profile.add_server(3, "Old", "me", "rfc1459", true);
    auto& store = profile.store();
    auto refused = clear_all_history(store, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ProfileError::invalid("Confirm before clearing local history."));
    // The refused call must not leave even a settings row behind.
    EXPECT_EQ(profile.one("SELECT count(*) FROM settings"), "0");

    // Three servers with two lines each give ids 1 to 6, which accounts for both the count and the
    // mark expected below.
    for (const std::int64_t server : {1, 2, 3}) {
        profile.add_line(server, "#a", "bob", "x", kTestNowSeconds);
        profile.add_line(server, "#b", "bob", "y", kTestNowSeconds);
    }
    // Only "#a" on server 1 is both closed and has a draft. "#b" is closed on two servers without
    // one, so it drops off both lists and server 2 loses its key.
    profile.sql(R"(INSERT INTO drafts VALUES (1, '#a', 'keep me');
                   INSERT INTO settings VALUES ('closed_buffers', '{"1":["#a","#b"],"2":["#b"]}');)");
    EXPECT_EQ(clear_all_history(store, true).value(), (ClearedMessages{6, 6}));
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "0");
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"),
              R"({"1":["#a"]})");
    EXPECT_EQ(profile.one("SELECT count(*) FROM drafts"), "1");
    // A second clear finds no lines but still reports the mark 6, as the ids stay used up.
    EXPECT_EQ(clear_all_history(store, true).value(), (ClearedMessages{0, 6}));

    // A failed step rolls the deletion back.
    profile.add_line(1, "#a", "bob", "x", kTestNowSeconds);
    // Without the table, the step that needs the drafts fails. The line added just before must
    // still be there, so the deletion and the bookkeeping share one transaction.
    profile.sql("DROP TABLE drafts;");
    auto failed = clear_all_history(store, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ProfileError::Kind::Database);
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "1");
}

// The clears run without the connection's reference checks; whatever their
// outcome, the checks are back on afterwards and the file stays consistent.
TEST(HistorySettingsTest, ClearsLeaveReferencesCheckedAfterwards) {
    // No server 99 exists, so this insert can succeed only while foreign keys are unchecked. It
    // serves as the probe for whether the checks are on.
    const std::string orphan =
        "INSERT INTO messages(server_id, buffer, sender, text, created_at) "
        "VALUES (99, '#a', 'bob', 'orphan', 1)";
    struct Case {
        const char* name;
        std::function<bool(ProfileStore&)> clear;
    };
    const Case cases[] = {
        {"everything",
         [](ProfileStore& store) { return clear_all_history(store, true).has_value(); }},
        {"one conversation",
         [](ProfileStore& store) {
             return clear_buffer_history(store, 1, "#a", true).has_value();
         }},
    };
    // Each way of clearing gets its own profile, because the trigger created below stays in the
    // file and would make the next case's first clear fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProfile profile;
        profile.add_server(1, "Home");
        profile.add_line(1, "#a", "bob", "x", kTestNowSeconds);
        auto& store = profile.store();
        EXPECT_TRUE(c.clear(store));
        EXPECT_FALSE(store.execute(orphan));
        // A clear that fails half-way, rolled back.
        profile.add_line(1, "#a", "bob", "y", kTestNowSeconds);
        // The trigger aborts any deletion from messages, so the clear fails after it has begun and
        // not at its confirmation check.
        profile.sql(
            "CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, "
            "'refused'); END;");
        EXPECT_FALSE(c.clear(store));
        EXPECT_FALSE(store.execute(orphan));
        // The one row is "y": the first clear removed "x", the second was rolled back, and neither
        // orphan insert got in.
        EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "1");
        EXPECT_EQ(profile.one("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(profile.one("PRAGMA foreign_key_check"), "<no row>");
    }
}

}  // namespace
}  // namespace vorn
