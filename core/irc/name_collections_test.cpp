#include "core/irc/name_collections.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace vorn {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

Member named_member(std::string nickname) {
    Member m;
    m.nickname = std::move(nickname);
    return m;
}

std::vector<std::string> nicknames(const std::vector<Member>& members) {
    std::vector<std::string> names;
    for (const auto& m : members) {
        names.push_back(m.nickname);
    }
    return names;
}

// Each case runs through strings, members and channels, so the three kinds of list must agree on
// what is equal. "n^" against "N~" tells the mappings apart: both entries go under Rfc1459, but
// "N~" stays under Rfc1459Strict.
TEST(NameCollections, RemovalsKeepTheOrderOfTheRest) {
    const struct {
        Casemapping mapping;
        std::string target;
        bool target_folded;
        std::vector<std::string> names;
        std::vector<std::string> left;
    } cases[] = {
        {Casemapping::Rfc1459, "#Foo", false, {"#a", "#foo", "#b", "#FOO"}, {"#a", "#b"}},
        {Casemapping::Rfc1459, "#foo", true, {"#a", "#foo", "#b", "#FOO"}, {"#a", "#b"}},
        {Casemapping::Rfc1459, "#a[b]", false, {"#A{B}", "#x", "#a[b]"}, {"#x"}},
        {Casemapping::Ascii, "#a[b]", false, {"#A{B}", "#x", "#a[b]"}, {"#A{B}", "#x"}},
        {Casemapping::Rfc1459, "n^", false, {"N~", "n^"}, {}},
        {Casemapping::Rfc1459Strict, "n^", false, {"N~", "n^"}, {"N~"}},
        {Casemapping::Rfc1459, "#none", false, {"#a", "#b"}, {"#a", "#b"}},
        {Casemapping::Rfc1459, "#a", false, {}, {}},
    };
    for (const auto& c : cases) {
        // The removals edit in place, so the case's own list is copied and stays intact for
        // building the members and channels below.
        auto names = c.names;
        if (c.target_folded) {
            remove_folded_name(names, c.target, c.mapping);
        } else {
            remove_equal_name(names, c.target, c.mapping);
        }
        EXPECT_EQ(names, c.left) << c.target;

        std::vector<Member> members;
        std::vector<ChannelState> channels;
        for (const auto& name : c.names) {
            members.push_back(named_member(name));
            channels.emplace_back().name = name;
        }
        if (c.target_folded) {
            remove_folded_member(members, c.target, c.mapping);
        } else {
            remove_equal_member(members, c.target, c.mapping);
        }
        // Channels have no variant for a folded target. The same call serves both kinds of case,
        // since folding an already folded target changes nothing.
        remove_equal_channel(channels, c.target, c.mapping);
        EXPECT_EQ(nicknames(members), c.left) << c.target;
        std::vector<std::string> channel_names;
        for (const auto& channel : channels) {
            channel_names.push_back(channel.name);
        }
        EXPECT_EQ(channel_names, c.left) << c.target;
    }
}

TEST(NameCollections, DiffersFoldedAsAKeepPredicate) {
    EXPECT_FALSE(differs_folded("Nick[1]", "nick{1}", Casemapping::Rfc1459));
    EXPECT_TRUE(differs_folded("Nick[1]", "nick{1}", Casemapping::Ascii));
    EXPECT_TRUE(differs_folded("a", "b", Casemapping::Rfc1459));

    // A deque shows the predicate at work on a container the remove functions do not accept.
    // stable_partition moves the names to keep to the front in their old order and returns where
    // the dropped ones begin, which is where the erase starts.
    std::deque<std::string> pending{"#One", "#two", "#ONE", "#three"};
    const auto kept = std::stable_partition(pending.begin(), pending.end(), [](const auto& name) {
        return differs_folded(name, "#one", Casemapping::Rfc1459);
    });
    pending.erase(kept, pending.end());
    EXPECT_THAT(pending, ElementsAre("#two", "#three"));
}

TEST(NameCollections, DedupeKeepsFirstAndRecordsLastSpelling) {
    std::vector<Member> members{named_member("Bob"), named_member("alice"), named_member("bob"),
                                named_member("Alice")};
    // Only the later "bob" carries a mode, so the empty modes checked below prove that the first
    // Bob survived with its own fields and took nothing from the duplicate.
    members[2].modes = "o";
    NameTable seen;
    dedupe_folded(members, seen, Casemapping::Rfc1459);
    EXPECT_THAT(nicknames(members), ElementsAre("Bob", "alice"));
    EXPECT_EQ(members[0].modes, "");
    // The table differs from the list on purpose: the list keeps "alice", the first spelling,
    // while the table holds "Alice", the last one.
    EXPECT_THAT(seen, UnorderedElementsAre(Pair("bob", "bob"), Pair("alice", "Alice")));

    // `seen` still holds the folds of the first call here, and an empty list stays empty
    // regardless.
    std::vector<Member> empty;
    dedupe_folded(empty, seen, Casemapping::Rfc1459);
    EXPECT_TRUE(empty.empty());
}

// Covers both recorded and unrecorded nicknames, with an away value and without one.
TEST(NameCollections, AwayUpdatesFilteredAgainstRecordedState) {
    const auto update = [](std::string nickname, std::optional<bool> away) {
        MemberUpdate u;
        u.nickname = std::move(nickname);
        u.away = away;
        return u;
    };
    std::vector<MemberUpdate> updates{
        update("Bob", true),     // equal to the recorded away: removed
        update("Bob", false),    // differs: kept
        update("Bob", {}),       // recorded, no away value: kept
        update("carol", {}),     // unrecorded, no away value: removed
        update("carol", false),  // unrecorded, away value: kept
        update("B\\o", true),    // recorded as b|o not away: kept
    };
    // The table keys are written already folded, because the filter folds just the nickname of the
    // update before looking it up. "B\o" reaches the key "b|o" only because Rfc1459 pairs the
    // backslash with the bar.
    filter_away_updates(updates, AwayTable{{"bob", true}, {"b|o", false}}, Casemapping::Rfc1459);
    EXPECT_EQ(updates, (std::vector<MemberUpdate>{update("Bob", false), update("Bob", {}),
                                                  update("carol", false), update("B\\o", true)}));

    std::vector<MemberUpdate> unrecorded{update("x", {}), update("y", true)};
    // With an empty table every update takes the unrecorded branch, so having a value is all that
    // counts.
    filter_away_updates(unrecorded, AwayTable{}, Casemapping::Rfc1459);
    EXPECT_EQ(unrecorded, (std::vector<MemberUpdate>{update("y", true)}));
}

TEST(NameCollections, RekeyUnderANewCasemapping) {
    // Keys as an Rfc1459 session would have folded them. "#a{b}" no longer shows that the name was
    // received with square brackets; only the display name does.
    const NameTable channels{{"#a{b}", "#a[b]"}, {"#c", "#C"}};
    EXPECT_THAT(rekey_channel_map(channels, Casemapping::Ascii),
                UnorderedElementsAre(Pair("#a[b]", "#a[b]"), Pair("#c", "#C")));

    // Two names that fold alike under the new mapping collapse into one key.
    const NameTable split{{"n[", "n["}, {"n{", "n{"}};
    const auto merged = rekey_channel_map(split, Casemapping::Rfc1459);
    // Just the size and the key are checked, since which of "n[" and "n{" remains as the display
    // name depends on the iteration order.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged.begin()->first, "n{");

    // "#Unknown[x]" is not in the channel table, so it serves as its own display name and is
    // merely lowercased under Ascii.
    const FoldedSet folded{"#a{b}", "#Unknown[x]"};
    EXPECT_THAT(collect_folded_names(folded, channels, Casemapping::Ascii),
                UnorderedElementsAre("#a[b]", "#unknown[x]"));
    EXPECT_THAT(collect_folded_names(FoldedSet{"x[", "x{"}, NameTable{}, Casemapping::Rfc1459),
                UnorderedElementsAre("x{"));

    // "other^" has no display name either. It keeps its caret under Ascii and becomes "other~"
    // under Rfc1459, with its value carried along both times.
    const KeyedTable<int> values{{"#a{b}", 1}, {"other^", 2}};
    EXPECT_THAT(rekey_member_map(values, channels, Casemapping::Ascii),
                UnorderedElementsAre(Pair("#a[b]", 1), Pair("other^", 2)));
    EXPECT_THAT(rekey_member_map(values, channels, Casemapping::Rfc1459),
                UnorderedElementsAre(Pair("#a{b}", 1), Pair("other~", 2)));

    // The outer keys cover both paths: "#a{b}" is found in `channels` and takes the brackets of
    // its display name, while "#Q[" is not and folds as it stands. The inner nicknames are
    // refolded from their own display names, so "nick{1}" becomes "nick[1]".
    const NestedNameTable members{{"#a{b}", NameTable{{"nick{1}", "Nick[1]"}}},
                                  {"#Q[", NameTable{{"z", "Z"}}}};
    const auto rekeyed = rekey_channel_members(members, channels, Casemapping::Ascii);
    EXPECT_THAT(rekeyed, UnorderedElementsAre(
                             Pair("#a[b]", UnorderedElementsAre(Pair("nick[1]", "Nick[1]"))),
                             Pair("#q[", UnorderedElementsAre(Pair("z", "Z")))));
}

}  // namespace
}  // namespace vorn
