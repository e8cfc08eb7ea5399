// The ignore-list commands through the dispatcher: the profile first, then
// the running session's live list.
#include "app/commands/settings/ignore_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/settings_command_test_support.hpp"

namespace vorn {
namespace {

// The id is inserted as a bare number. Nick and channel are quoted but not escaped, so they must
// contain no quotation mark or backslash.
std::string entry_body(const std::string& id, const std::string& nick, const std::string& channel) {
    return R"({"id": )" + id + R"(, "nick": ")" + nick + R"(", "channel": ")" + channel + R"("})";
}

class IgnoreCommandsTest : public test::OpenSettingsDispatchTest {
protected:
    // The rfc1459 casemapping matters: it treats [ ] and { } as upper and lower case of the same
    // letters, which the duplicate and removal checks use.
    IgnoreCommandsTest() { file.add_server(1, "Net", "me", "rfc1459"); }
};

TEST_F(IgnoreCommandsTest, ChecksAndListsEntries) {
    // Channel prefixes, a leading colon, a space, a comma and an empty name: none of these is one
    // nickname.
    for (const auto* nick : {"#x", "&x", ":x", "a b", "a,b", ""}) {
        EXPECT_EQ(call("add_ignore", entry_body("1", nick, "")),
                  "error: Enter one nickname to ignore.")
            << nick;
    }
    EXPECT_EQ(call("add_ignore", entry_body("1", "bob", "vorn")), "error: Enter a valid channel.");
    EXPECT_EQ(call("add_ignore", entry_body("9", "bob", "")), "error: Server not found.");

    EXPECT_EQ(call("add_ignore", entry_body("1", "carol", "")), "null");
    // The same nick may be listed once for a channel and once for the whole server; these are
    // separate entries.
    EXPECT_EQ(call("add_ignore", entry_body("1", "Bob", "#vorn")), "null");
    EXPECT_EQ(call("add_ignore", entry_body("1", "Bob", "")), "null");
    EXPECT_EQ(call("add_ignore", entry_body("1", "alice", "")), "null");
    EXPECT_EQ(call("add_ignore", entry_body("1", "Nick[1]", "")), "null");
    // Folds to the same name as Nick[1] above, so it counts as a duplicate.
    EXPECT_EQ(call("add_ignore", entry_body("1", "nick{1}", "")),
              "error: That nickname is already ignored.");
    // Case is ignored in the order, so alice comes before Bob, and Bob's entry with the empty
    // channel comes before the one for #vorn.
    EXPECT_EQ(call("list_ignores", R"({"id": 1})"),
              R"([{"nick":"alice","channel":""},{"nick":"Bob","channel":""},)"
              R"({"nick":"Bob","channel":"#vorn"},{"nick":"carol","channel":""},)"
              R"({"nick":"Nick[1]","channel":""}])");

    EXPECT_EQ(call("remove_ignore", entry_body("1", "NICK{1}", "")), "null");
    EXPECT_EQ(call("remove_ignore", entry_body("1", "NICK{1}", "")),
              "error: That nickname is not ignored.");
    // Removing from an unknown server reports a missing entry, whereas adding to one reports the
    // missing server.
    EXPECT_EQ(call("remove_ignore", entry_body("9", "bob", "")),
              "error: That nickname is not ignored.");
    EXPECT_EQ(call("list_ignores", R"({"id": 9})"), "[]");
}

TEST_F(IgnoreCommandsTest, AChangeReachesTheRunningSession) {
    auto session = test::idle_session();
    // The list pointer is copied before the handle moves into the session map, so the test watches
    // the very list the session uses.
    const auto live = session.handle.ignore_list;
    states.sessions.lock()->emplace(
        1, test::running_connection(SessionStatus::Connected, std::move(session.handle)));

    EXPECT_FALSE(is_ignored(*live, "bob", "#vorn", Casemapping::Rfc1459));
    EXPECT_EQ(call("add_ignore", entry_body("1", "Bob", "")), "null");
    // The entry has no channel, so it also covers #vorn, and the differing letter case does not
    // matter.
    EXPECT_TRUE(is_ignored(*live, "bob", "#vorn", Casemapping::Rfc1459));
    EXPECT_EQ(call("remove_ignore", entry_body("1", "BOB", "")), "null");
    EXPECT_FALSE(is_ignored(*live, "bob", "#vorn", Casemapping::Rfc1459));

    // A broken `Sessions` does not undo what the profile holds.
    test::break_lock(states.sessions);
    // The answer is still success, because the profile was written before the session was looked
    // up. Bob was removed earlier, so dave stands alone in the list.
    EXPECT_EQ(call("add_ignore", entry_body("1", "dave", "")), "null");
    EXPECT_EQ(call("list_ignores", R"({"id": 1})"), R"([{"nick":"dave","channel":""}])");
}

}  // namespace
}  // namespace vorn
