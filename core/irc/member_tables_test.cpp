/*
 * Drives the member tables with session events and compares the resulting lists, nicknames, modes
 * and channel names. Most tests build small lists, put them into the tables under a folded channel
 * name, send an event through track_member_event and read the lists back in arrival order. Events
 * often spell a nickname or channel in another case than the stored one, so a lookup that skipped
 * folding would fail. The nickname maps and the channel listing are tested through their own
 * functions, and the last test works on a single list to pass the point where removed slots are
 * squeezed out.
 */
#include "core/irc/member_tables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorn {
namespace {

// Fields not given keep their defaults, so whole Member values can be compared.
Member member(std::string nickname, std::string modes = "") {
    Member m;
    m.nickname = std::move(nickname);
    m.modes = std::move(modes);
    return m;
}

// Returns the stored spelling, not the fold, so a change of case shows in a comparison.
std::vector<std::string> nicknames_of(const MemberList& list) {
    std::vector<std::string> out;
    for (const Member& m : list.members()) {
        out.push_back(m.nickname);
    }
    return out;
}

// Fills the list with push_back, which does not look for equal nicknames, so duplicates passed in
// would stay.
MemberList list_of(const std::vector<std::string>& nicknames,
                   Casemapping mapping = Casemapping::Rfc1459) {
    MemberList list(mapping);
    for (const auto& nickname : nicknames) {
        list.push_back(member(nickname));
    }
    return list;
}

constexpr Casemapping kRfc = Casemapping::Rfc1459;

// Appending keeps g++ 12's -Wrestrict quiet in optimised builds.
std::string numbered(std::string_view stem, std::size_t number) {
    std::string name(stem);
    name.append(std::to_string(number));
    return name;
}

TEST(MemberTables, KeepsListsInStepWithMemberEvents) {
    // A join of ALICE leaves the listed "alice" as it is, spelling included, whereas a rename from
    // bob to BOB replaces the spelling in both channels. A part or kick touches its own channel
    // only; a quit or rename reaches both.
    const struct {
        const char* name;
        SessionEvent event;
        std::vector<std::string> a;  // #a after the event
        std::vector<std::string> b;  // #B after the event
    } cases[] = {
        {"join",
         {MemberJoinedEvent{"#A", member("dave")}},
         {"alice", "Bob", "carol", "dave"},
         {"bob", "dave"}},
        {"join of a listed nickname",
         {MemberJoinedEvent{"#a", member("ALICE")}},
         {"alice", "Bob", "carol"},
         {"bob", "dave"}},
        {"join of an unknown channel",
         {MemberJoinedEvent{"#c", member("x")}},
         {"alice", "Bob", "carol"},
         {"bob", "dave"}},
        {"part", {MemberLeftEvent{"#a", "BOB", "bye"}}, {"alice", "carol"}, {"bob", "dave"}},
        {"kick",
         {MemberKickedEvent{"#b", "Dave", "op", "out"}},
         {"alice", "Bob", "carol"},
         {"bob"}},
        {"part of an unknown channel",
         {MemberLeftEvent{"#c", "bob", ""}},
         {"alice", "Bob", "carol"},
         {"bob", "dave"}},
        {"quit", {MemberQuitEvent{"bob", "split", {}}}, {"alice", "carol"}, {"dave"}},
        {"rename",
         {MemberRenamedEvent{"BOB", "robert", {}}},
         {"alice", "robert", "carol"},
         {"robert", "dave"}},
        {"rename in case only",
         {MemberRenamedEvent{"bob", "BOB", {}}},
         {"alice", "BOB", "carol"},
         {"BOB", "dave"}},
        {"other events", {TopicEvent{"#a", "topic"}}, {"alice", "Bob", "carol"}, {"bob", "dave"}},
    };
    for (const auto& c : cases) {
        // Fresh tables for each case keep one event from affecting the next. The size check shows
        // that an event for the unknown channel #c does not create a list.
        MemberTables tables;
        tables.emplace("#a", list_of({"alice", "Bob", "carol"}));
        tables.emplace("#b", list_of({"bob", "dave"}));
        track_member_event(tables, kRfc, c.event);
        EXPECT_EQ(nicknames_of(tables.at("#a")), c.a) << c.name;
        EXPECT_EQ(nicknames_of(tables.at("#b")), c.b) << c.name;
        EXPECT_EQ(tables.size(), 2u) << c.name;
    }
}

TEST(MemberTables, RenameOntoAListedNicknameKeepsArrivalOrder) {
    MemberTables tables;
    tables.emplace("#a", list_of({"x", "alice", "y", "bob"}));
    // The entry for bob is in slot 3 and alice in slot 1. After the rename both slots stand under
    // one fold as {1, 3}, and nobody changes place.
    track_member_event(tables, kRfc, {MemberRenamedEvent{"bob", "Alice", {}}});
    track_member_event(tables, kRfc, {MemberModeEvent{"#a", "alice", U'o', true}});
    // Both entries now answer to alice; the mode goes to the first.
    const auto members = tables.at("#a").members();
    EXPECT_EQ(nicknames_of(tables.at("#a")),
              (std::vector<std::string>{"x", "alice", "y", "Alice"}));
    EXPECT_EQ(members[1].modes, "o");
    EXPECT_EQ(members[3].modes, "");
    // A single quit removes both entries, since they share the fold.
    track_member_event(tables, kRfc, {MemberQuitEvent{"ALICE", "", {}}});
    EXPECT_EQ(nicknames_of(tables.at("#a")), (std::vector<std::string>{"x", "y"}));
}

TEST(MemberTables, MovesStatusModesToTheEnd) {
    // A grant strips the letter and then appends it: "ov" with o becomes "v", then "vo". A revoke
    // drops repeats as well, so "vv" ends empty, and revoking a letter that is not held leaves
    // "qo" alone. The letter ö takes two bytes in UTF-8 and must move as a whole.
    const struct {
        std::string modes;
        char32_t mode;
        bool granted;
        std::string after;
    } cases[] = {
        {"ov", U'o', true, "vo"}, {"vo", U'o', true, "vo"},  {"vv", U'v', false, ""},
        {"", U'v', true, "v"},    {"qo", U'a', false, "qo"}, {"öv", U'ö', true, "vö"},
    };
    for (const auto& c : cases) {
        MemberTables tables;
        MemberList list(kRfc);
        list.push_back(member("alice", c.modes));
        tables.emplace("#a", std::move(list));
        track_member_event(tables, kRfc, {MemberModeEvent{"#A", "ALICE", c.mode, c.granted}});
        EXPECT_EQ(tables.at("#a").members().at(0).modes, c.after) << c.modes;
    }
}

TEST(MemberTables, UpdatesOnlyTheGivenFields) {
    MemberTables tables;
    Member alice = member("alice");
    alice.user = "u";
    alice.host = "h";
    alice.account = "acct";
    MemberList a(kRfc);
    a.push_back(alice);
    a.push_back(member("bob"));
    tables.emplace("#a", std::move(a));
    tables.emplace("#b", list_of({"ALICE"}));
    // Only host and away are set here, so the user and account given to alice above must survive
    // the update.
    MemberUpdate update;
    update.nickname = "Alice";
    update.host = "new";
    update.away = true;
    MemberUpdate bot;
    bot.nickname = "bob";
    bot.bot = true;
    bot.account = "b";
    // One event carries both updates. Alice is in both channels and must change in each, while bob
    // is listed in #a alone.
    track_member_event(tables, kRfc, {MemberUpdatesEvent{{update, bot}}});

    // The nickname stays "alice" although the update spells it "Alice": the name serves to find
    // the entry, not to rename it.
    Member expected = alice;
    expected.host = "new";
    expected.away = true;
    EXPECT_EQ(tables.at("#a").members().at(0), expected);
    Member expected_bob = member("bob");
    expected_bob.bot = true;
    expected_bob.account = "b";
    EXPECT_EQ(tables.at("#a").members().at(1), expected_bob);
    EXPECT_TRUE(tables.at("#b").members().at(0).away);
    EXPECT_EQ(tables.at("#b").members().at(0).host, "new");
}

TEST(MemberTables, FollowsTheCasemappingOfEachCall) {
    MemberTables tables;
    tables.emplace("#a", list_of({"nick[1]"}, Casemapping::Ascii));
    // Under ascii «nick{1}» is another nickname, under rfc1459 the same.
    EXPECT_FALSE(tables.at("#a").contains("nick{1}", Casemapping::Ascii));
    // The list is kept under ascii, so this question under rfc1459 is answered by a walk and
    // leaves the index as it was.
    EXPECT_TRUE(tables.at("#a").contains("nick{1}", kRfc));
    // Under ascii the two nicknames differ, so the join adds a second entry.
    track_member_event(tables, Casemapping::Ascii, {MemberJoinedEvent{"#a", member("nick{1}")}});
    EXPECT_EQ(tables.at("#a").size(), 2u);
    // Rfc1459 folds [ and ] to { and }. The quit re-indexes the list under that mapping, both
    // entries fall under one key, and both are removed.
    track_member_event(tables, kRfc, {MemberQuitEvent{"NICK{1}", "", {}}});
    EXPECT_TRUE(tables.at("#a").empty());
}

TEST(MemberTables, ListsTheChannelsOfANickname) {
    MemberTables tables;
    tables.emplace("#b", list_of({"bob"}));
    tables.emplace("#a", list_of({"alice", "bob"}));
    tables.emplace("#c", list_of({"carol"}));
    // Holds bob but is missing from `joined`, so it must not be listed.
    tables.emplace("#gone", list_of({"bob"}));
    // The result takes its spelling from the values here, hence "#A" for the key "#a". In byte
    // order the capital A comes before the small b.
    const NameTable joined = {{"#a", "#A"}, {"#b", "#b"}, {"#c", "#c"}};
    EXPECT_EQ(channels_with_member(tables, joined, kRfc, "BOB"),
              (std::vector<std::string>{"#A", "#b"}));
    EXPECT_EQ(channels_with_member(tables, joined, kRfc, "carol"),
              (std::vector<std::string>{"#c"}));
    EXPECT_TRUE(channels_with_member(tables, joined, kRfc, "dave").empty());
}

// In #c the new nickname is already present, so the renamed entry replaces it and one entry is
// left. #b has no bob and stays unchanged.
TEST(MemberTables, RenamesInNicknameMaps) {
    NestedNameTable maps = {
        {"#a", {{"bob", "Bob"}, {"alice", "alice"}}},
        {"#b", {{"alice", "alice"}}},
        {"#c", {{"bob", "bob"}, {"robert", "Robert"}}},
    };
    rename_in_folded_map(maps, kRfc, "BOB", "ROBERT");
    const NestedNameTable expected = {
        {"#a", {{"robert", "ROBERT"}, {"alice", "alice"}}},
        {"#b", {{"alice", "alice"}}},
        {"#c", {{"robert", "ROBERT"}}},
    };
    EXPECT_EQ(maps, expected);
    // Old and new nickname have the same fold here, so the key stays and only the spelling
    // changes.
    rename_in_folded_map(maps, kRfc, "robert", "Robert");
    EXPECT_EQ(maps.at("#a").at("robert"), "Robert");
}

TEST(MemberTables, StaysConsistentThroughManyRemovals) {
    // Enough quits to squeeze the holes out of the list several times.
    MemberList list(kRfc);
    for (std::size_t i = 0; i < 1000; ++i) {
        list.push_back(member(numbered("n", i)));
    }
    // Removes 666 of the 1000 entries, found through a capital N. The 500th removal turns half of
    // the slots into holes and squeezes the list to 500 slots; the 166 removals after it leave
    // holes again, so both states are covered.
    for (std::size_t i = 0; i < 1000; ++i) {
        if (i % 3 != 0) {
            list.remove(numbered("N", i), kRfc);
        }
    }
    ASSERT_EQ(list.size(), 334u);
    const auto members = list.members();
    for (std::size_t k = 0; k < members.size(); ++k) {
        // Survivor k is number 3k, up to k = 333 for n999, which proves that squeezing kept the
        // arrival order.
        EXPECT_EQ(members[k].nickname, numbered("n", k * 3));
    }
    // These lookups go through the index rebuilt after the squeeze; stale slot numbers would reach
    // the wrong member or none.
    list.rename("n999", "last", kRfc);
    list.set_status_mode("LAST", U'o', true, kRfc);
    EXPECT_EQ(list.members().back(), member("last", "o"));
    EXPECT_TRUE(list.contains("n0", kRfc));
    EXPECT_FALSE(list.contains("n1", kRfc));
}

}  // namespace
}  // namespace vorn
