// The mention and monitor feeds and the per-message tests on a real profile
// file: nicknames, senders, channels, archived servers, marks and limits.
#include "core/profile/history/feeds.hpp"

#include <gtest/gtest.h>

#include "core/profile/settings/cleared_marks.hpp"
#include "core/profile/settings/rule_documents.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Exercises the feeds and per-message tests through a fixture that gives each test its own profile
// with three servers. The helpers reduce a feed to its texts, so expected lists show content and
// order together. Many lines share a timestamp, which leaves the order of insertion, and so the
// message id, to decide what is newest.
std::vector<std::string> texts(const std::vector<FeedMessage>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.text);
    }
    return out;
}

class FeedsTest : public ::testing::Test {
protected:
    // Server 2 is archived and server 3 folds names by ascii rules. Server 1 takes the default
    // casemapping, which the tests below expect to treat "[" and "{" as the same letter.
    FeedsTest() {
        profile.add_server(1, "Home", "me");
        profile.add_server(2, "Old", "me", "rfc1459", true);
        profile.add_server(3, "Work", "other", "ascii");
    }

    std::vector<std::string> mentions(const SessionNicknames& nicknames,
                                      std::uint32_t limit = 200) {
        auto rows = list_mentions_rows(profile.store(), nicknames, limit);
        // The error is streamed only when the check fails, so error() is not called on a good
        // result. The empty list returned after a failure cannot pass unnoticed, because the
        // expectation has already failed the test.
        EXPECT_TRUE(rows) << rows.error().debug_text();
        return rows ? texts(*rows) : std::vector<std::string>{};
    }
    std::vector<std::string> monitored(const JoinedChannels& joined, std::uint32_t limit = 2000) {
        auto rows = list_monitored_rows(profile.store(), joined, limit);
        EXPECT_TRUE(rows) << rows.error().debug_text();
        return rows ? texts(*rows) : std::vector<std::string>{};
    }

    TestProfile profile;
};

TEST_F(FeedsTest, MentionsListChannelLinesOfOthersUnderEitherNickname) {
    struct Line {
        std::int64_t server;
        std::string buffer;
        std::string sender;
        std::string text;
    };
    // In a fresh profile these lines get ids 1 to 11 in table order. The line of server 9 is thus
    // the newest, yet it must not show.
    const Line lines[] = {
        {1, "#a", "bob", "hi me"},          {1, "#a", "bob", "hi newme"},
        {1, "#a", "ME", "me myself"},       {1, "#a", "NewMe", "renamed me"},
        {1, "#a", "*", "me joined"},        {1, "bob", "bob", "private me"},
        {1, "!a", "bob", "odd channel me"}, {1, "&b", "bob", "me there"},
        {2, "#a", "bob", "archived me"},    {3, "#a", "bob", "work other"},
        {9, "#a", "bob", "unknown me"},
    };
    // Server 9 has no saved row, so its line can be stored only with the reference checks off.
    profile.sql("PRAGMA foreign_keys=OFF;");
    for (const auto& line : lines) {
        profile.add_line(line.server, line.buffer, line.sender, line.text, 100);
    }
    EXPECT_EQ(mentions({}),
              (std::vector<std::string>{"work other", "me there", "renamed me", "hi me"}));
    // The session nickname adds "hi newme" and removes "renamed me", whose sender NewMe is now the
    // user in another letter case.
    EXPECT_EQ(mentions({{1, "newme"}}),
              (std::vector<std::string>{"work other", "me there", "hi newme", "hi me"}));
    EXPECT_EQ(mentions({{1, "newme"}}, 2), (std::vector<std::string>{"work other", "me there"}));

    const auto row = list_mentions_rows(profile.store(), {}, 1).value();
    ASSERT_EQ(row.size(), 1u);
    // Comparing a whole row pins the order of the selected columns, which the text-only helpers
    // would not notice.
    EXPECT_EQ(row.front(), (FeedMessage{10, 3, "#a", "bob", "work other", 100}));

    ASSERT_TRUE(store_mentions_cleared(profile.store()));
    EXPECT_TRUE(mentions({}).empty());
    // The new line gets an id above the stored mark, so it shows while all older mentions stay
    // hidden.
    profile.add_line(1, "#a", "bob", "me again", 200);
    EXPECT_EQ(mentions({}), std::vector<std::string>{"me again"});
}

TEST_F(FeedsTest, MentionsAreSoughtOnlyAmongTheNewestChannelLines) {
    profile.add_line(1, "#a", "bob", "early me", 1);
    // The 50000 filler lines equal kMentionScanLimit and have to change with it. They take ids 2
    // to 50001 and push "early me" just out of the scan.
    profile.sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) "
        "INSERT INTO messages(server_id, buffer, sender, text, created_at) "
        "SELECT 1, '#a', 'bob', 'filler', 2 FROM n;");
    // A private line is filtered out before the LIMIT and must not take a place in the scan. If it
    // did, "early me" would still be missing after one filler line is deleted.
    profile.add_line(1, "bob", "bob", "private me", 3);
    EXPECT_TRUE(mentions({}).empty());
    profile.sql("DELETE FROM messages WHERE id=2;");
    EXPECT_EQ(mentions({}), std::vector<std::string>{"early me"});
}

TEST_F(FeedsTest, MonitorListsJoinedMonitoredChannelsOnce) {
    MonitorRules rules;
    rules.exclude.channels = {"#quiet"};
    ASSERT_TRUE(save_monitor_rules(profile.store(), rules));
    profile.add_line(1, "#a", "bob", "one", 100);
    profile.add_line(1, "#a", "me", "own line", 100);
    profile.add_line(1, "#a", "*", "bob joined", 100);
    profile.add_line(1, "#quiet", "bob", "excluded", 100);
    profile.add_line(1, "#b", "bob", "not joined", 100);
    profile.add_line(2, "#a", "bob", "archived", 100);
    profile.add_line(3, "#a[", "bob", "ascii server", 100);
    profile.add_line(1, "#a", "bob", "two", 100);

    // "#A" and "#a" name the same buffer and would list its lines twice. Server 2 is joined but
    // archived, and "#A[" is found only if it is folded by ascii rules, since rfc1459 would turn
    // it into "#a{".
    const JoinedChannels joined = {{1, {"#A", "#quiet", "#a"}}, {2, {"#a"}}, {3, {"#A["}}};
    EXPECT_EQ(monitored(joined),
              (std::vector<std::string>{"two", "ascii server", "own line", "one"}));
    // Both spellings fetch ids 8 and 2, and server 3 adds 7. Cutting 8, 8, 7, 2, 2 to two rows
    // before removing duplicates would lose "ascii server".
    EXPECT_EQ(monitored(joined, 2), (std::vector<std::string>{"two", "ascii server"}));
    EXPECT_TRUE(monitored({}).empty());

    ASSERT_TRUE(store_monitor_cleared(profile.store()));
    EXPECT_TRUE(monitored(joined).empty());
    profile.add_line(1, "#a", "bob", "three", 100);
    EXPECT_EQ(monitored(joined), std::vector<std::string>{"three"});
}

TEST_F(FeedsTest, PerMessageTestsUseTheSavedServerAndRules) {
    MentionRules rules;
    // Excluding every server and including Home shows that the include wins. All three calls pass
    // the same nickname and text, so only the server's name can change the answer.
    rules.nickname.exclude.servers = {"*"};
    rules.nickname.include.servers = {"Home"};
    ASSERT_TRUE(save_mention_rules(profile.store(), rules));
    EXPECT_TRUE(message_is_mention(profile.store(), 1, "#a", "bob", "me", "hi me").value());
    EXPECT_FALSE(message_is_mention(profile.store(), 3, "#a", "bob", "me", "hi me").value());
    EXPECT_FALSE(message_is_mention(profile.store(), 9, "#a", "bob", "me", "hi me").value());

    MonitorRules monitor;
    // The rule and the tested name differ in letter case and in "[" against "{". They are equal
    // under rfc1459 but not under ascii, so server 3 still monitors the channel.
    monitor.exclude.channels = {"#Ann["};
    ASSERT_TRUE(save_monitor_rules(profile.store(), monitor));
    EXPECT_FALSE(message_is_monitored(profile.store(), 1, "#ann{").value());
    EXPECT_TRUE(message_is_monitored(profile.store(), 3, "#ann{").value());
    // Without a saved row: empty name and rfc1459.
    EXPECT_FALSE(message_is_monitored(profile.store(), 9, "#ann{").value());
}

TEST_F(FeedsTest, UnreadableDocumentsEndEveryFeedAndTest) {
    struct Case {
        std::string key;
        std::string value;
        std::string sentence;
    };
    const Case cases[] = {
        {"mentions", "{", "The saved mention settings are unreadable."},
        {"channel_monitor", "[1]", "The saved channel monitor settings are unreadable."},
        {"mentions_cleared", "\"x\"", "The cleared view could not be read."},
        {"monitor_cleared", "1 2", "The cleared view could not be read."},
    };
    for (const auto& c : cases) {
        // Emptying the table first leaves one bad document per round, so an error can come from
        // that document alone.
        profile.sql("DELETE FROM settings; INSERT INTO settings VALUES (" + test::sql_text(c.key) +
                    ", " + test::sql_text(c.value) + ");");
        const auto expected = ProfileError::invalid(c.sentence);
        // The prefix covers both "mentions" and "mentions_cleared"; the other two keys belong to
        // the monitor feed.
        const bool mention_side = c.key.starts_with("mention");
        if (mention_side) {
            auto feed = list_mentions_rows(profile.store(), {}, 200);
            ASSERT_FALSE(feed);
            EXPECT_EQ(feed.error(), expected);
        } else {
            auto feed = list_monitored_rows(profile.store(), {{1, {"#a"}}}, 200);
            ASSERT_FALSE(feed);
            EXPECT_EQ(feed.error(), expected);
        }
        // The per-message tests read rules but no cleared mark, so only the two rule documents can
        // make them fail.
        if (c.key == "mentions") {
            auto test = message_is_mention(profile.store(), 1, "#a", "bob", "me", "me");
            ASSERT_FALSE(test);
            EXPECT_EQ(test.error(), expected);
        }
        if (c.key == "channel_monitor") {
            auto test = message_is_monitored(profile.store(), 1, "#a");
            ASSERT_FALSE(test);
            EXPECT_EQ(test.error(), expected);
        }
    }
}

}  // namespace
}  // namespace vorn
