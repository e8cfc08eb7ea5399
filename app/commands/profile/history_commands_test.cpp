/*
 * These tests run the history commands against a real test database: they add rows through `file`,
 * call a command with `profile`, then check the reply and often the tables behind it. Server 1
 * exists before each test, and line ids follow the order of insertion, which several expected
 * values rest on. Refusals are compared by their exact sentence, since that text is what the
 * interface shows.
 */
#include "app/commands/profile/history_commands.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "app/commands/profile/draft_commands.hpp"
#include "tests/support/profile_command_test_support.hpp"

namespace vorn {
namespace {

using test::kSecondsPerDayForTests;
using test::kTestNowSeconds;

class HistoryCommandsTest : public test::ProfileCommandTest {
protected:
    // The lines and drafts the tests add belong to server 1, so it has to be there first.
    void SetUp() override { file.add_server(1, "Net", "me"); }

    // `count` lines in "#vorn" at kTestNowSeconds + 1, + 2, ...
    void add_lines(int count) {
        file.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                 std::to_string(count) +
                 ") INSERT INTO messages(server_id, buffer, sender, text, created_at) SELECT 1, "
                 "'#vorn', 'bob', 'line ' || i, " +
                 std::to_string(kTestNowSeconds) + " + i FROM n;");
    }
};

TEST_F(HistoryCommandsTest, LoadsTheNewestThousandLinesOldestFirst) {
    add_lines(1500);
    // The lines were saved under "#vorn"; the upper-case name finds them because conversation
    // names match without regard to case.
    const auto page = load_history(1, "#VORN", profile);
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->size(), 1000u);
    EXPECT_EQ(page->front().text, "line 501");
    EXPECT_EQ(page->front().created_at, kTestNowSeconds + 501);
    EXPECT_EQ(page->back().text, "line 1500");
}

TEST_F(HistoryCommandsTest, LinesOfOneSecondAreOrderedById) {
    // The texts name the expected place, not the order of insertion: "second" gets id 1, "first"
    // id 2 and "third" id 3. Time puts id 2 in front, and the tie between ids 1 and 3 is settled
    // by id.
    file.add_line(1, "#vorn", "bob", "second", kTestNowSeconds);
    file.add_line(1, "#vorn", "bob", "first", kTestNowSeconds - 10);
    file.add_line(1, "#vorn", "bob", "third", kTestNowSeconds);
    const auto page = load_history(1, "#vorn", profile);
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->size(), 3u);
    EXPECT_EQ((*page)[0].text, "first");
    EXPECT_EQ((*page)[1].text, "second");
    EXPECT_EQ((*page)[2].text, "third");
    EXPECT_LT((*page)[1].id, (*page)[2].id);
}

TEST_F(HistoryCommandsTest, UnknownServersAndConversationsGiveEmptyPages) {
    add_lines(3);
    // An id that matches no server, be it zero, negative or just unused, is a success with an
    // empty page and not an error. Lines exist for server 1, so the empty page also shows that the
    // id filters.
    for (const std::int64_t id : {0, -4, 99}) {
        const auto page = load_history(id, "#vorn", profile);
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_TRUE(page->empty());
    }
    const auto page = load_history(1, "#elsewhere", profile);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_TRUE(page->empty());
}

TEST_F(HistoryCommandsTest, ClearingEverythingNeedsConfirmation) {
    add_lines(3);
    const auto refused = clear_history(false, profile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Confirm before clearing local history.");
    // All three lines are still there, so the refusal came before anything was deleted.
    EXPECT_EQ(file.one("SELECT count(*) FROM messages"), "3");

    const auto cleared = clear_history(true, profile);
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(cleared->count, 3u);
    // `through_id` is the highest line id the clearing covers, here the third of three lines.
    EXPECT_EQ(cleared->through_id, 3);
    EXPECT_EQ(file.one("SELECT count(*) FROM messages"), "0");

    // Nothing is left, but the highest id ever given out is still known.
    const auto again = clear_history(true, profile);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->count, 0u);
    EXPECT_EQ(again->through_id, 3);
}

TEST_F(HistoryCommandsTest, ClearingAProfileThatNeverSavedALineReportsNoId) {
    const auto cleared = clear_history(true, profile);
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(cleared->count, 0u);
    // With no id ever given out the field is empty rather than 0, so a caller has to handle its
    // absence.
    EXPECT_EQ(cleared->through_id, std::nullopt);
}

TEST_F(HistoryCommandsTest, ClearingEverythingKeepsOnlyClosedConversationsWithDrafts) {
    file.add_line(1, "#kept", "bob", "hi", kTestNowSeconds);
    file.add_line(1, "#gone", "bob", "hi", kTestNowSeconds);
    ASSERT_TRUE(save_draft(1, "#kept", "unsent", profile));
    ASSERT_TRUE(set_buffer_closed(1, "#kept", true, profile));
    ASSERT_TRUE(set_buffer_closed(1, "#gone", true, profile));

    ASSERT_TRUE(clear_history(true, profile));
    const auto listed = list_buffers(1, profile);
    ASSERT_TRUE(listed) << listed.error().message;
    // "#kept" is still closed, and "#gone" has neither a line nor a draft left to be listed for.
    EXPECT_TRUE(listed->empty());
    // Reopening shows that only the conversation with its draft stayed closed.
    ASSERT_TRUE(set_buffer_closed(1, "#kept", false, profile));
    // Its only line was cleared, so the draft alone brings the conversation back into the list.
    EXPECT_EQ(list_buffers(1, profile).value(), std::vector<std::string>{"#kept"});
}

TEST_F(HistoryCommandsTest, ClearingAConversationReopensItWhileItsDraftKeepsItListed) {
    file.add_line(1, "#drafted", "bob", "hi", kTestNowSeconds);
    file.add_line(1, "#plain", "bob", "hi", kTestNowSeconds);
    file.add_line(1, "#other", "bob", "hi", kTestNowSeconds);
    ASSERT_TRUE(save_draft(1, "#drafted", "unsent", profile));
    ASSERT_TRUE(set_buffer_closed(1, "#drafted", true, profile));

    const auto refused = clear_buffer(1, "#plain", false, profile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Confirm before clearing this conversation.");

    // The conversation is cleared under another spelling of its name, and it is closed at this
    // point.
    const auto drafted = clear_buffer(1, "#DRAFTED", true, profile);
    ASSERT_TRUE(drafted) << drafted.error().message;
    EXPECT_EQ(drafted->count, 1u);
    // The count covers this conversation alone, but the id covers the whole profile: the only line
    // in "#drafted" has id 1, while the newest line, in "#other", has id 3.
    EXPECT_EQ(drafted->through_id, 3);
    ASSERT_TRUE(clear_buffer(1, "#plain", true, profile));
    // "#drafted" was closed and is listed again, since clearing reopened it and its draft remains.
    // "#plain" had nothing but its line, and "#other" was never touched.
    EXPECT_EQ(list_buffers(1, profile).value(), (std::vector<std::string>{"#drafted", "#other"}));
    EXPECT_EQ(load_draft(1, "#drafted", profile).value(), "unsent");
}

TEST_F(HistoryCommandsTest, SwitchesSavingAndReadsTheSettings) {
    auto settings = history_settings(profile);
    ASSERT_TRUE(settings) << settings.error().message;
    // A fresh profile saves history from the start, but no cleanup counts as confirmed until a
    // retention policy is applied.
    EXPECT_TRUE(settings->enabled);
    EXPECT_FALSE(settings->cleanup_confirmed);

    ASSERT_TRUE(set_history_enabled(false, profile));
    settings = history_settings(profile);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_FALSE(settings->enabled);
    // Reading the column directly shows that the switch was stored, apart from what
    // `history_settings` reports.
    EXPECT_EQ(file.one("SELECT enabled FROM history_settings"), "0");
}

TEST_F(HistoryCommandsTest, RetentionChecksConfirmationThenRange) {
    struct Case {
        std::optional<std::uint32_t> days;
        bool confirmed;
        const char* sentence;
    };
    // 0 and 36501 lie just outside the range of 1 to 36500. Unconfirmed, they get the confirmation
    // sentence although the range is wrong too, which fixes the order of the two checks.
    const Case cases[] = {
        {0, false, "Confirm the retention policy before applying it."},
        {36501, false, "Confirm the retention policy before applying it."},
        {0, true, "Retention must be between 1 and 36500 days."},
        {36501, true, "Retention must be between 1 and 36500 days."},
    };
    for (const auto& c : cases) {
        const auto refused = set_retention(c.days, c.confirmed, profile);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
    }
    // None of the four refused calls may leave the cleanup marked as confirmed.
    EXPECT_FALSE(history_settings(profile)->cleanup_confirmed);
}

TEST_F(HistoryCommandsTest, RetentionOfOneDayDeletesOlderLinesAtOnce) {
    // The command purges against the system clock.
    const std::int64_t now = std::time(nullptr);
    // The margins of 60 seconds keep the result steady if the clock moves on before the command
    // reads it: "old" is a day and a minute old, "recent" only a minute.
    file.add_line(1, "#vorn", "bob", "old", now - kSecondsPerDayForTests - 60);
    file.add_line(1, "#vorn", "bob", "older", now - 5 * kSecondsPerDayForTests);
    file.add_line(1, "#vorn", "bob", "recent", now - 60);
    const auto deleted = set_retention(1, true, profile);
    ASSERT_TRUE(deleted) << deleted.error().message;
    // "old" and "older" are past the one-day limit, so the reply is 2 and only "recent" stays.
    EXPECT_EQ(*deleted, 2u);
    EXPECT_EQ(file.rows("SELECT text FROM messages"), std::vector<std::string>{"recent"});
    const auto settings = history_settings(profile);
    EXPECT_EQ(settings->retention_days, 1u);
    EXPECT_TRUE(settings->cleanup_confirmed);
}

TEST_F(HistoryCommandsTest, UnlimitedRetentionDeletesNothing) {
    file.add_line(1, "#vorn", "bob", "ancient", 1000);
    // No limit is a policy like any other: it needs confirmation and is recorded as confirmed,
    // even though it deletes nothing.
    const auto deleted = set_retention(std::nullopt, true, profile);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(*deleted, 0u);
    const auto settings = history_settings(profile);
    EXPECT_EQ(settings->retention_days, std::nullopt);
    EXPECT_TRUE(settings->cleanup_confirmed);
    EXPECT_EQ(file.one("SELECT count(*) FROM messages"), "1");
}

TEST_F(HistoryCommandsTest, ABrokenDatabaseLockMakesTheProfileUnavailable) {
    // A reading and a deleting command give the same sentence, because the shared frame returns
    // its error before either operation runs.
    file.break_lock();
    EXPECT_EQ(load_history(1, "#vorn", profile).error().message,
              "The local profile is unavailable.");
    EXPECT_EQ(clear_history(true, profile).error().message, "The local profile is unavailable.");
}

}  // namespace
}  // namespace vorn
