// Saved lines on a real profile file: outcomes, times, folded conversations,
// duplicate msgids, retention, redaction, pages and the catch-up time.
#include "core/profile/history/message_history.hpp"

#include <gtest/gtest.h>

#include "tests/support/profile_test_support.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::kSecondsPerDayForTests;
using test::kTestNowSeconds;
using test::TestProfile;
using Kind = StoreOutcome::Kind;

// Builds a line for server 1, the one the fixture adds, with the own flag left false so that no
// own-line masking applies. The result only holds views, so the strings passed in must outlive its
// use.
LineToStore line(std::string_view buffer, std::string_view text,
                 std::optional<std::int64_t> server_time_ms = std::nullopt,
                 std::optional<std::string_view> msgid = std::nullopt,
                 std::string_view sender = "bob") {
    return LineToStore{1, buffer, sender, text, server_time_ms, msgid};
}

class MessageHistoryTest : public ::testing::Test {
protected:
    // Server 1 has to exist before any line is stored, as lines refer to their server.
    MessageHistoryTest() { profile.add_server(1, "Home"); }

    // Stores through the overload without a run, so each line has its own transaction and reads
    // the settings afresh; the tests rely on that when they change settings between lines. After a
    // failure it returns a default outcome, whose kind is Stored with id 0, but the expectation
    // has failed the test by then.
    StoreOutcome store_line(const LineToStore& to_store) {
        auto outcome = insert_message(profile.store(), to_store, profile.clock());
        EXPECT_TRUE(outcome) << outcome.error().debug_text();
        return outcome ? *outcome : StoreOutcome{};
    }

    TestProfile profile;
};

TEST_F(MessageHistoryTest, StampsLinesWithTheServerTimeNeverLaterThanNow) {
    struct Case {
        std::optional<std::int64_t> server_time_ms;
        std::int64_t created_at;
    };
    // The negative times check rounding down and not toward zero: -1 ms belongs to second -1, and
    // so does -1000, while -1001 falls into -2. The last two are ahead of the local clock, by an
    // hour and by a fraction of a second, and both end at the current second.
    const Case cases[] = {
        {std::nullopt, kTestNowSeconds},
        {1999, 1},
        {-1, -1},
        {-1000, -1},
        {-1001, -2},
        {(kTestNowSeconds + 3600) * 1000, kTestNowSeconds},
        {kTestNowSeconds * 1000 + 999, kTestNowSeconds},
    };
    // The lines carry no msgid, so equal texts in one conversation are all stored. Those from
    // around 1970 aren't refused as expired, because the default period is unconfirmed.
    for (const auto& c : cases) {
        const auto outcome = store_line(line("#a", "hi", c.server_time_ms));
        ASSERT_EQ(outcome.kind, Kind::Stored);
        EXPECT_EQ(
            profile.one("SELECT created_at FROM messages WHERE id=" + std::to_string(outcome.id)),
            std::to_string(c.created_at));
    }
    // The fraction of the local clock is dropped.
    profile.set_now_ms(kTestNowSeconds * 1000 + 999);
    const auto late = store_line(line("#a", "hi"));
    EXPECT_EQ(profile.one("SELECT created_at FROM messages WHERE id=" + std::to_string(late.id)),
              std::to_string(kTestNowSeconds));
}

TEST_F(MessageHistoryTest, KeepsAMsgidOncePerFoldedConversation) {
    const auto first = store_line(line("#Chan", "a", std::nullopt, "m1"));
    EXPECT_EQ(first.kind, Kind::Stored);
    // "#chan" and "#Chan" fold to the same name, so the second m1 is a duplicate even though its
    // text differs.
    EXPECT_EQ(store_line(line("#chan", "a again", std::nullopt, "m1")),
              (StoreOutcome{Kind::Duplicate, 0}));
    // The same msgid in another conversation is a separate line, so uniqueness covers the
    // conversation and the msgid together.
    EXPECT_EQ(store_line(line("#other", "a", std::nullopt, "m1")).kind, Kind::Stored);
    // Two identical lines without a msgid are both kept: people do repeat themselves, and nothing
    // marks the second as a replay.
    EXPECT_EQ(store_line(line("#chan", "plain")).kind, Kind::Stored);
    EXPECT_EQ(store_line(line("#chan", "plain")).kind, Kind::Stored);
    // "a again" is missing, so the duplicate neither added a row nor replaced the first text. The
    // names are stored folded.
    EXPECT_EQ(profile.rows("SELECT buffer, text, msgid FROM messages ORDER BY id"),
              (std::vector<std::string>{"#chan|a|m1", "#other|a|m1", "#chan|plain|NULL",
                                        "#chan|plain|NULL"}));
    // The stored line reopened nothing and remembered the spelling shown.
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='buffer_names'"),
              R"({"1":{"#chan":"#Chan"}})");
}

TEST_F(MessageHistoryTest, RefusesEmptyLinesAndBadClocksAndUnknownServers) {
    auto empty_text = insert_message(profile.store(), line("#a", ""), profile.clock());
    auto empty_buffer = insert_message(profile.store(), line("", "x"), profile.clock());
    // With saving off, a valid line would give HistoryOff. The empty one is still an error, which
    // shows that the check comes before the settings are read.
    profile.sql("UPDATE history_settings SET enabled=0;");
    auto empty_while_off = insert_message(profile.store(), line("#a", ""), profile.clock());
    for (auto* result : {&empty_text, &empty_buffer, &empty_while_off}) {
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error(), ProfileError::invalid("Message and buffer must not be empty."));
    }
    profile.sql("UPDATE history_settings SET enabled=1;");

    // Only the name and the text must be filled; an empty sender is stored.
    EXPECT_EQ(store_line(line("#a", "x", std::nullopt, std::nullopt, "")).kind, Kind::Stored);

    // A single millisecond before 1970 is enough to be refused, though it would truncate to second
    // 0.
    profile.set_now_ms(-1);
    auto early = insert_message(profile.store(), line("#a", "x"), profile.clock());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), ProfileError::invalid("System clock is invalid."));
    profile.set_now_ms(kTestNowSeconds * 1000);

    // Server 9 was never added. The failure has to surface as a database error and not pass for a
    // duplicate that was quietly ignored.
    auto unknown =
        insert_message(profile.store(), LineToStore{9, "#a", "bob", "x", {}, {}}, profile.clock());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ProfileError::Kind::Database);
    // The one line is that with the empty sender; none of the refused lines left a row.
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "1");
}

TEST_F(MessageHistoryTest, ExpiresOnlyUnderAConfirmedPeriod) {
    profile.sql(R"(INSERT INTO settings VALUES ('closed_buffers', '{"1":["#a"]}');)");
    profile.add_line(1, "#a", "bob", "old", 1);
    // One day past the default period of 90 days, in milliseconds as a server time is given. The
    // value for 89 days further down lies one day inside it.
    const std::int64_t days_back_91 = (kTestNowSeconds - 91 * kSecondsPerDayForTests) * 1000;

    // Unconfirmed: neither purged nor refused, and the line reopens #a.
    EXPECT_EQ(store_line(line("#a", "late", days_back_91)).kind, Kind::Stored);
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "2");
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"), "{}");

    // Confirms the period and closes "#a" again, so the same kind of line can be tried under the
    // opposite rule.
    profile.sql(R"(UPDATE history_settings SET cleanup_confirmed=1;
                   UPDATE settings SET value='{"1":["#a"]}' WHERE name='closed_buffers';)");
    // The purge removes both stored lines, the one from second 1 and the one of 91 days let in
    // earlier, before the new line is refused for its own age.
    EXPECT_EQ(store_line(line("#a", "later", days_back_91)), (StoreOutcome{Kind::Expired, 0}));
    // The purge ran before the refusal, and #a stays closed.
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "0");
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"),
              R"({"1":["#a"]})");
    const std::int64_t days_back_89 = (kTestNowSeconds - 89 * kSecondsPerDayForTests) * 1000;
    EXPECT_EQ(store_line(line("#a", "recent", days_back_89)).kind, Kind::Stored);
}

TEST_F(MessageHistoryTest, SavingOffWritesAndPurgesNothingButReopens) {
    // The period is confirmed and only one day long, so the switch alone keeps the old line from
    // being purged.
    profile.sql(R"(UPDATE history_settings SET enabled=0, retention_days=1, cleanup_confirmed=1;
                   INSERT INTO settings VALUES ('closed_buffers', '{"1":["#a"]}');)");
    profile.add_line(1, "#a", "bob", "old", 1);
    // The line arrives as "#A" and reopens "#a", so the closed list is searched by the folded name
    // even when nothing is stored.
    EXPECT_EQ(store_line(line("#A", "x")), (StoreOutcome{Kind::HistoryOff, 0}));
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "1");
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"), "{}");

    // An empty value inside a successful result: saving being off is no error for a sent line.
    EXPECT_EQ(store_sent_message(profile.store(), 1, "#a", "me", "hi", profile.clock()).value(),
              std::nullopt);
    // Saving is on again and there is no period, so the confirmation still set in the row has
    // nothing to act on.
    profile.sql("UPDATE history_settings SET enabled=1, retention_days=NULL;");
    const auto sent = store_sent_message(profile.store(), 1, "#a", "me", "hi", profile.clock());
    ASSERT_TRUE(sent && *sent);
    // The row has the local time and no msgid, as a sent line has neither from the server.
    EXPECT_EQ(profile.one("SELECT sender, text, created_at, msgid FROM messages WHERE id=" +
                          std::to_string(**sent)),
              "me|hi|" + std::to_string(kTestNowSeconds) + "|NULL");
}

TEST_F(MessageHistoryTest, RedactsOnlyInTheConversationTheEventBelongsTo) {
    // Both conversations hold the msgid m1, so a redaction that looked only at the msgid could hit
    // the wrong line.
    const auto here = store_line(line("#A", "secret", std::nullopt, "m1"));
    const auto there = store_line(line("#b", "other", std::nullopt, "m1"));
    // The line came in as "#A" and is redacted through "#a", so the lookup folds the name as
    // storing did.
    EXPECT_EQ(redact_message(profile.store(), 1, "#a", "m1").value(), here.id);
    EXPECT_EQ(redact_message(profile.store(), 1, "#a", "unknown").value(), std::nullopt);
    EXPECT_EQ(redact_message(profile.store(), 1, "#c", "m1").value(), std::nullopt);
    // Server 2 was never added. Redacting there finds nothing and is no error.
    EXPECT_EQ(redact_message(profile.store(), 2, "#a", "m1").value(), std::nullopt);
    // Only the text of the first line is replaced; its id, name and sender stay. The line in "#b"
    // is unchanged.
    EXPECT_EQ(profile.rows("SELECT id, buffer, sender, text FROM messages ORDER BY id"),
              (std::vector<std::string>{std::to_string(here.id) + "|#a|bob|message deleted",
                                        std::to_string(there.id) + "|#b|bob|other"}));
}

TEST_F(MessageHistoryTest, PagesHoldTheNewestLinesOldestFirst) {
    // Inserts 1005 lines, five more than a page can hold, with times rising from 1001 to 2005 so
    // that the order by time matches the numbers in the texts.
    profile.sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1005) "
        "INSERT INTO messages(server_id, buffer, sender, text, created_at) "
        "SELECT 1, '#big', 's', 'line ' || i, 1000 + i FROM n;");
    struct Case {
        std::uint32_t limit;
        std::size_t size;
        std::string first;
    };
    // A limit of 0 gives an empty page. A limit of 3 starts at 1005 - 3 + 1 = 1003. The limit of
    // 5000 is cut to 1000, so that page starts at 1005 - 1000 + 1 = 6.
    const Case cases[] = {{0, 0, ""}, {3, 3, "line 1003"}, {5000, 1000, "line 6"}};
    for (const auto& c : cases) {
        const auto page = load_history_page(profile.store(), 1, "#BIG", c.limit).value();
        ASSERT_EQ(page.size(), c.size);
        if (!page.empty()) {
            EXPECT_EQ(page.front().text, c.first);
            EXPECT_EQ(page.back().text, "line 1005");
        }
    }

    // A line that arrives later with an older time sorts before the later
    // times; lines of one second keep the order of their ids.
    const auto a = store_line(line("#Chan", "a", 5000));
    const auto b = store_line(line("#chan", "b", 7000));
    const auto c = store_line(line("#CHAN", "c", 6000));
    const auto d = store_line(line("#chan", "d", 6500));
    EXPECT_GT(c.id, b.id);
    // Stored times are whole seconds: 6000 and 6500 ms both become 6, and the ids then put "c"
    // before "d". "b" was stored before both but has the latest time, so it comes last.
    const std::vector<HistoryMessage> expected = {
        {a.id, "bob", "a", 5}, {c.id, "bob", "c", 6}, {d.id, "bob", "d", 6}, {b.id, "bob", "b", 7}};
    EXPECT_EQ(load_history_page(profile.store(), 1, "#chan", 10).value(), expected);
}

// A view that holds a conversation up to one line takes what was stored
// after it a page at a time, by id: a line stored later with an older time
// still comes after, and nothing of other conversations or servers comes.
TEST_F(MessageHistoryTest, PagesAfterALineHoldWhatWasStoredAfterItInIdOrder) {
    // In a new profile the ids run from 1 to 1005 like the numbers in the texts, which lets the
    // test pass plain ids as the starting point.
    profile.sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1005) "
        "INSERT INTO messages(server_id, buffer, sender, text, created_at) "
        "SELECT 1, '#big', 's', 'line ' || i, 1000 + i FROM n;");
    // These three rows take the ids 1006 to 1008. The first two have later times but belong to
    // another conversation and another server; the third belongs here and has the oldest time of
    // all.
    profile.sql(
        "INSERT INTO messages(server_id, buffer, sender, text, created_at) VALUES "
        "(1, '#other', 's', 'elsewhere', 9000), (2, '#big', 's', 'other server', 9000), "
        "(1, '#big', 's', 'late but old', 1);");
    const auto texts = [](const std::vector<HistoryMessage>& page) {
        std::vector<std::string> all;
        for (const auto& row : page) {
            all.push_back(row.text);
        }
        return all;
    };
    const auto first = load_history_page_after(profile.store(), 1, "#BIG", 3, 5000).value();
    ASSERT_EQ(first.size(), 1000u);
    EXPECT_EQ(first.front().text, "line 4");
    EXPECT_EQ(first.back().text, "line 1003");
    // The last id of one page is the starting point of the next. The page steps from 1005 over the
    // two foreign rows to 1008, so gaps between ids do no harm.
    const auto rest =
        load_history_page_after(profile.store(), 1, "#big", first.back().id, 1000).value();
    EXPECT_EQ(texts(rest), (std::vector<std::string>{"line 1004", "line 1005", "late but old"}));
    // An empty page tells the caller that it has caught up.
    EXPECT_TRUE(
        load_history_page_after(profile.store(), 1, "#big", rest.back().id, 1000).value().empty());
}

// The newest lines of a conversation come straight from an index in page
// order: only the page itself is sorted (into ascending order), never every
// line of the conversation.
TEST_F(MessageHistoryTest, TheLatestPageIsReadFromAnIndexInItsOrder) {
    std::string plan;
    // The statement repeats the query of load_history_page with values filled in. If that query
    // changes, this copy has to follow, or the test checks a plan that is no longer used.
    for (const auto& row : test::query_rows(
             profile.path(),
             "EXPLAIN QUERY PLAN SELECT id, sender, text, created_at FROM (SELECT id, sender, "
             "text, created_at FROM messages WHERE server_id=1 AND buffer='#big' ORDER BY "
             "created_at DESC, id DESC LIMIT 1000) ORDER BY created_at, id")) {
        // The columns of a row are joined by '|' and the readable step comes last, so the text
        // after the last bar is kept.
        plan += row.substr(row.rfind('|') + 1) + "\n";
    }
    EXPECT_NE(plan.find("USING INDEX messages_buffer_created_at (server_id=? AND buffer=?)"),
              std::string::npos)
        << plan;
    // Exactly one temporary sort is allowed, the outer one over the page of at most 1000 lines. A
    // second would mean that the inner query sorts the whole conversation before taking its page.
    const auto sort = plan.find("USE TEMP B-TREE");
    EXPECT_NE(sort, std::string::npos) << plan;
    EXPECT_EQ(plan.find("USE TEMP B-TREE", sort + 1), std::string::npos) << plan;
}

TEST_F(MessageHistoryTest, CatchUpIgnoresSystemLinesAndIsWholeSeconds) {
    EXPECT_EQ(history_catch_up_time(profile.store(), 1, "#a").value(),
              (CatchUp{CatchUp::Kind::NoTime, 0}));
    // The only line so far is a system line, and it gives no resume point: the answer stays
    // NoTime.
    store_line(line("#a", "joined", std::nullopt, std::nullopt, "*"));
    EXPECT_EQ(history_catch_up_time(profile.store(), 1, "#A").value().kind, CatchUp::Kind::NoTime);
    store_line(line("#a", "hi", 1'234'567));
    // This system line is later than the real one. If it counted, the time below would be
    // 9,999,000 instead of 1,234,000.
    store_line(line("#a", "later", 9'999'999, std::nullopt, "*"));
    EXPECT_EQ(history_catch_up_time(profile.store(), 1, "#A").value(),
              (CatchUp{CatchUp::Kind::Time, 1'234'000}));
    // The line with a usable time is still stored, yet with saving off no time is offered.
    profile.sql("UPDATE history_settings SET enabled=0;");
    EXPECT_EQ(history_catch_up_time(profile.store(), 1, "#a").value(),
              (CatchUp{CatchUp::Kind::SavingOff, 0}));
}

}  // namespace
}  // namespace vorn
