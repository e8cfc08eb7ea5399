// The mention and monitor rules and feeds through the dispatcher, with
// running servers whose states the test sets.
#include "app/commands/settings/rule_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/settings_command_test_support.hpp"

namespace vorn {
namespace {

// The constructor seeds two saved servers, 1 with the nickname "me" and 2 with "you". Neither has
// a session until a test calls run(), so a test can look at a feed both before and after a server
// is running.
class RuleCommandsTest : public test::OpenSettingsDispatchTest {
protected:
    RuleCommandsTest() {
        file.add_server(1, "Net", "me");
        file.add_server(2, "Other", "you");
    }

    // Puts a connected session for server `id` into the shared session map, with the nickname and
    // joined channels the feeds will see. A second call for the same id replaces the first
    // session. The state is filled in completely before it is moved into the core.
    void run(std::int64_t id, const std::string& nickname, std::vector<std::string> joined) {
        auto connection = test::running_connection(SessionStatus::Connected);
        SessionState state;
        state.status = SessionStatus::Connected;
        state.nickname = nickname;
        state.joined = std::move(joined);
        connection.core = std::make_shared<SessionCore>(std::move(state));
        states.sessions.lock()->insert_or_assign(id, std::move(connection));
    }

    // The texts of a feed, in order.
    std::string texts(const std::string& command) {
        // Scans the raw JSON reply rather than parsing it. A reply without a text field, such as
        // [] or an error, gives an empty string.
        const std::string listed = call(command);
        std::string out;
        for (auto at = listed.find(R"("text":")"); at != std::string::npos;
             at = listed.find(R"("text":")", at + 1)) {
            // The marker "text":" is 8 characters long, so the value starts at `at` + 8 and runs
            // to the next quote. A text with an escaped quote would be cut short there, so the
            // lines in these tests hold none.
            const auto start = at + 8;
            out += listed.substr(start, listed.find('"', start) - start) + ";";
        }
        return out;
    }
};

TEST_F(RuleCommandsTest, RulesRoundTrip) {
    // Nothing has been saved yet, so this pins the defaults: empty lists, and matching that
    // ignores case.
    EXPECT_EQ(call("mention_rules"),
              R"({"nickname":{"include":{"channels":[],"servers":[],"criteria":[]},)"
              R"("exclude":{"channels":[],"servers":[],"criteria":[]},"caseInsensitive":true},)"
              R"("matches":[]})");
    const std::string monitor = R"({"include":{"channels":["#a"],"servers":[],"criteria":[]},)"
                                R"("exclude":{"channels":["*"],"servers":[],"criteria":[]}})";
    EXPECT_EQ(call("set_monitor_rules", R"({"rules": )" + monitor + "}"), "null");
    // The reply must equal the saved text byte for byte, so the input is written without spaces
    // and in the reply's key order.
    EXPECT_EQ(call("monitor_rules"), monitor);

    // Text that does not parse must surface as an error in both the rules and the feed, not fall
    // back to the defaults.
    file.put_text("mentions", "{oops");
    EXPECT_EQ(call("mention_rules"), "error: The saved mention settings are unreadable.");
    EXPECT_EQ(call("list_mentions"), "error: The saved mention settings are unreadable.");
}

TEST_F(RuleCommandsTest, TheMentionFeedFollowsTheCurrentNickname) {
    file.add_line(1, "#vorn", "bob", "hi me", 1);
    file.add_line(1, "#vorn", "bob", "hi zed", 2);
    file.add_line(1, "#vorn", "ZED", "zed talks to himself", 3);
    file.add_line(1, "bob", "bob", "me in private", 4);
    EXPECT_EQ(texts("list_mentions"), "hi me;");

    run(1, "zed", {"#vorn"});
    EXPECT_EQ(texts("list_mentions"), "hi zed;hi me;");

    EXPECT_EQ(call("clear_mentions"), "null");
    EXPECT_EQ(call("list_mentions"), "[]");
    // Clearing hides what was there and does not stop the feed. This line names "me" while the
    // session runs as "zed", so the saved nickname still counts.
    file.add_line(1, "#vorn", "bob", "again me", 5);
    EXPECT_EQ(texts("list_mentions"), "again me;");
}

TEST_F(RuleCommandsTest, TheMonitorFeedListsJoinedMonitoredChannels) {
    file.add_line(1, "#a", "bob", "in a", 1);
    file.add_line(1, "#b", "me", "in b", 2);
    file.add_line(2, "#c", "carol", "in c", 3);
    // Lines exist on both servers, but without a running session no channel is joined and the feed
    // is empty.
    EXPECT_EQ(call("list_monitored"), "[]");

    // Server 2 gets no session, so "in c" stays out. The user's own line "in b" is listed, unlike
    // in the mention feed.
    run(1, "me", {"#a", "#b"});
    EXPECT_EQ(texts("list_monitored"), "in b;in a;");
    // The exclude list names every channel with "*", yet #a is included by name and stays, while
    // #b drops out.
    EXPECT_EQ(call("set_monitor_rules",
                   R"({"rules": {"include": {"channels": ["#a"], "servers": [], "criteria": []},)"
                   R"("exclude": {"channels": ["*"], "servers": [], "criteria": []}}})"),
              "null");
    EXPECT_EQ(texts("list_monitored"), "in a;");

    EXPECT_EQ(call("clear_monitor"), "null");
    EXPECT_EQ(call("list_monitored"), "[]");
}

TEST_F(RuleCommandsTest, BrokenSessionsRefuseTheFeeds) {
    // Both feeds need the session map and must report its broken lock. The rules do not depend on
    // it, and a reply that begins with a brace is a JSON object rather than an error text.
    test::break_lock(states.sessions);
    EXPECT_EQ(call("list_mentions"), "error: Connections are unavailable.");
    EXPECT_EQ(call("list_monitored"), "error: Connections are unavailable.");
    EXPECT_EQ(call("monitor_rules").front(), '{');
}

}  // namespace
}  // namespace vorn
