// Ignore entries on a real profile file: validation, folded equality, the
// match rule, removal by another spelling, filtering system lines, and the
// session's in-memory list.
#include "core/profile/servers/ignores.hpp"

#include <gtest/gtest.h>

#include "core/profile/servers/ignore_list.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Exercises the ignore rules both through the profile store and through the session's list in
// memory. The store tests each start from a new TestProfile, add servers and then go through
// add_ignore_entry, so validation and duplicate checks are part of every setup. The last test
// needs no profile: it fills a SessionIgnoreList and passes the casemapping with each check.
TEST(Ignores, RefusesInvalidEntriesInOrder) {
    TestProfile profile;
    profile.add_server(1, "Home");
    // Server 2 has a row, yet the table expects "Server not found." for it, as for the unknown id
    // 99.
    profile.add_server(2, "Gone", "me", "rfc1459", true);
    struct Case {
        std::int64_t server_id;
        std::string nick;
        std::string channel;
        std::string sentence;
    };
    // Rows with several faults pin the order of the checks: {99, "", "a"} is wrong in all three
    // ways and must report the nickname. {99, "bob", "#"} gets as far as the server check, so a
    // lone "#" passes as a channel.
    const Case cases[] = {
        {1, "", "", "Enter one nickname to ignore."},
        {1, "#bob", "", "Enter one nickname to ignore."},
        {1, "&bob", "", "Enter one nickname to ignore."},
        {1, ":bob", "", "Enter one nickname to ignore."},
        {1, "a b", "", "Enter one nickname to ignore."},
        {1, "a,b", "", "Enter one nickname to ignore."},
        {1, "a\tb", "", "Enter one nickname to ignore."},
        {1,
         "a\xC2\x85"
         "b",
         "", "Enter one nickname to ignore."},
        {99, "", "a", "Enter one nickname to ignore."},
        {1, "bob", "a", "Enter a valid channel."},
        {1, "bob", "#a b", "Enter a valid channel."},
        {1, "bob", "#a,b", "Enter a valid channel."},
        {99, "bob", "#", "Server not found."},
        {2, "bob", "", "Server not found."},
    };
    for (const auto& c : cases) {
        auto added = add_ignore_entry(profile.store(), c.server_id, c.nick, c.channel);
        // Stops the test here because an accepted entry would have no error to read on the next
        // line.
        ASSERT_FALSE(added) << c.nick;
        EXPECT_EQ(added.error(), ProfileError::invalid(c.sentence)) << c.nick << " " << c.channel;
    }
    // Other white space is part of a name.
    EXPECT_TRUE(add_ignore_entry(profile.store(), 1,
                                 "a\xC2\xA0"
                                 "b",
                                 "&x\xE3\x80\x80y"));
}

TEST(Ignores, KeepsOneEntryPerFoldedNameAndRemovesTheStoredSpelling) {
    TestProfile profile;
    profile.add_server(1, "Home");
    auto& store = profile.store();
    ASSERT_TRUE(add_ignore_entry(store, 1, "bob", ""));
    auto again = add_ignore_entry(store, 1, "BOB", "");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), ProfileError::invalid("That nickname is already ignored."));
    // The same nickname may have a whole-server entry and channel entries side by side; only "#a"
    // after "#A" is a duplicate.
    ASSERT_TRUE(add_ignore_entry(store, 1, "bob", "#A"));
    ASSERT_TRUE(add_ignore_entry(store, 1, "Bob", "#b"));
    ASSERT_FALSE(add_ignore_entry(store, 1, "bob", "#a"));
    ASSERT_TRUE(add_ignore_entry(store, 1, "carol", ""));
    ASSERT_TRUE(add_ignore_entry(store, 1, "alice", ""));

    // The inserts ran in another order, so this checks the sorting as well as the kept spellings.
    const std::vector<IgnoreEntry> listed = {
        {"alice", ""}, {"bob", ""}, {"bob", "#A"}, {"Bob", "#b"}, {"carol", ""}};
    EXPECT_EQ(list_ignore_entries(store, 1).value(), listed);
    EXPECT_TRUE(list_ignore_entries(store, 42).value().empty());

    ASSERT_TRUE(remove_ignore_entry(store, 1, "BOB", ""));
    // SQL compares the nickname exactly here, so the row "Bob|#b" is not in the result. What
    // remains shows that removing "BOB" with an empty channel left the "#A" entry alone.
    EXPECT_EQ(profile.rows("SELECT nick, channel FROM ignores WHERE nick='bob'"),
              std::vector<std::string>{"bob|#A"});
    // Three ways to miss: the entry is already removed, carol is ignored on the whole server and
    // not in "#a", and server 42 has no entries.
    for (const auto& [server, nick, channel] :
         std::vector<std::tuple<std::int64_t, std::string, std::string>>{
             {1, "bob", ""}, {1, "carol", "#a"}, {42, "alice", ""}}) {
        auto removed = remove_ignore_entry(store, server, nick, channel);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), ProfileError::invalid("That nickname is not ignored."));
    }
}

TEST(Ignores, MatchesByServerOrChannelAndFiltersSystemLines) {
    TestProfile profile;
    profile.add_server(1, "Home");
    auto& store = profile.store();
    ASSERT_TRUE(add_ignore_entry(store, 1, "Nick[1]", ""));
    ASSERT_TRUE(add_ignore_entry(store, 1, "bob", "#a"));
    struct Case {
        std::string nick;
        std::string channel;
        bool ignored;
    };
    // The RFC 1459 mapping folds [ and ] with { and }, so "nick{1}" meets the entry "Nick[1]". "*"
    // is compared like any channel name, so only the whole-server entry covers it.
    const Case cases[] = {
        {"nick{1}", "#x", true}, {"nick{1}", "", true},  {"nick{1}", "*", true},
        {"bob", "#A", true},     {"bob", "#b", false},   {"bob", "", false},
        {"bob", "*", false},     {"carol", "#a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ignore_matches(store, 1, c.nick, c.channel).value(), c.ignored)
            << c.nick << " " << c.channel;
    }
}

TEST(Ignores, SessionListAppliesTheMatchRuleUnderItsCasemapping) {
    SessionIgnoreList list;
    EXPECT_FALSE(is_ignored(list, "bob", "", Casemapping::Rfc1459));
    replace_ignore_list(list, {{"Nick[1]", ""}, {"bob", "#a"}});
    EXPECT_TRUE(is_ignored(list, "nick{1}", "#x", Casemapping::Rfc1459));
    EXPECT_TRUE(is_ignored(list, "nick{1}", "", Casemapping::Rfc1459));
    // The same list gives another answer under Ascii, where brackets and braces are different
    // characters.
    EXPECT_FALSE(is_ignored(list, "nick{1}", "", Casemapping::Ascii));
    EXPECT_TRUE(is_ignored(list, "bob", "#A", Casemapping::Ascii));
    EXPECT_FALSE(is_ignored(list, "bob", "#b", Casemapping::Ascii));
    EXPECT_FALSE(is_ignored(list, "bob", "", Casemapping::Ascii));
    // Replacing with an empty list drops the earlier entries; nothing is merged.
    replace_ignore_list(list, {});
    EXPECT_FALSE(is_ignored(list, "nick{1}", "#x", Casemapping::Rfc1459));
}

}  // namespace
}  // namespace vorn
