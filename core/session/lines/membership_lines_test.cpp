/*
 * Feeds raw server lines through a `ServerLineDriver` and checks three things: the events a line
 * yields, the text written back, and the tables left in the session. The helpers bring a driver to
 * a known state, with a channel joined and its names listed, and discard what was written on the
 * way. The tests on bounds build their sizes from the limit constants, so their sums have to be
 * kept consistent when a limit changes.
 */
#include "core/session/lines/membership_lines.hpp"

#include <gtest/gtest.h>

#include "core/session/lines/channel_replies.hpp"
#include "core/state/system_lines.hpp"
#include "tests/support/server_line_driver.hpp"

namespace vorn {
namespace {

using Events = std::vector<SessionEvent>;
using test::ServerLineDriver;

// The user and host match the `u@h` used in the lines, so whole members can be compared.
Member joined_member(std::string nickname, std::string account = "", bool bot = false) {
    Member member;
    member.nickname = std::move(nickname);
    member.user = "u";
    member.host = "h";
    member.account = std::move(account);
    member.bot = bot;
    return member;
}

// Our own join of `channel` and a completed NAMES listing of `names`.
void join_with_names(ServerLineDriver& driver, const std::string& channel,
                     const std::string& names) {
    driver.feed(":me!m@h JOIN " + channel);
    driver.feed(":srv 353 me = " + channel + " :" + names);
    driver.feed(":srv 366 me " + channel + " :End of /NAMES list.");
    // Throws away the queries our join wrote, so that a test sees only its own output. Queries
    // still waiting in the paced queue stay there.
    driver.take_written();
}

TEST(MembershipLines, OwnJoinSendsItsWhoAtOnceAndQueuesItsMode) {
    ServerLineDriver driver;
    // The session's nickname is "me"; "Me" still counts as our own because nicknames are compared
    // folded.
    EXPECT_EQ(driver.feed(":Me!m@h JOIN #c"), (Events{SessionEvent{JoinedEvent{"#c"}}}));
    EXPECT_EQ(driver.take_written(), "WHO #c\r\n");
    EXPECT_EQ(driver.session().joined_channels.at("#c"), "#c");
    // Within the same pace, a second join's WHO waits ahead of the MODE.
    EXPECT_EQ(driver.feed(":me!m@h JOIN #d"), (Events{SessionEvent{JoinedEvent{"#d"}}}));
    EXPECT_EQ(driver.take_written(), "");
    // The first join left its MODE waiting. The second adds a WHO and a MODE, which makes three,
    // with the WHO placed at the front.
    ASSERT_EQ(driver.session().paced.queue.size(), 3u);
    EXPECT_EQ(driver.session().paced.queue[0], (PacedQuery{PacedQueryKind::Who, "#d"}));
    EXPECT_EQ(driver.session().paced.queue[1], (PacedQuery{PacedQueryKind::Mode, "#c"}));
}

TEST(MembershipLines, OthersJoiningWithAccountsAndBots) {
    struct Case {
        std::string line;
        bool extended_join;
        Member expected;
    };
    const std::vector<Case> cases = {
        {":alice!u@h JOIN #c * :Alice", true, joined_member("alice")},
        {":alice!u@h JOIN #c alice :Alice", true, joined_member("alice", "alice")},
        {":alice!u@h JOIN #c alice :Alice", false, joined_member("alice")},
        {":ChanServ!u@h JOIN #c", false, joined_member("ChanServ", "", true)},
        {"@bot :robo!u@h JOIN #c", false, joined_member("robo", "", true)},
    };
    // A fresh driver for each case, without a join of our own: the channel has no name table, and
    // the join is reported all the same.
    for (const auto& c : cases) {
        ServerLineDriver driver;
        driver.session().extended_join = c.extended_join;
        EXPECT_EQ(driver.feed(c.line), (Events{SessionEvent{MemberJoinedEvent{"#c", c.expected}}}))
            << c.line;
    }
    ServerLineDriver driver;
    // Once the server announces a bot mode, a service-like nickname no longer makes a bot, so
    // ChanServ is now expected without the mark.
    driver.feed(":srv 005 me BOT=B :are supported");
    EXPECT_EQ(driver.feed(":ChanServ!u@h JOIN #c"),
              (Events{SessionEvent{MemberJoinedEvent{"#c", joined_member("ChanServ")}}}));
}

TEST(MembershipLines, PartsKicksAndQuitsKeepTheNameTables) {
    ServerLineDriver driver;
    join_with_names(driver, "#c", "@me alice bob carol");
    auto& names = driver.session().channel_members.at("#c");
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(driver.feed(":alice!u@h PART #c :bye"),
              (Events{SessionEvent{MemberLeftEvent{"#c", "alice", "bye"}}}));
    EXPECT_EQ(driver.feed(":op!u@h KICK #c bob"),
              (Events{SessionEvent{MemberKickedEvent{"#c", "bob", "op", ""}}}));
    // The listing has ended, so the quit names no channels, although carol was in #c.
    EXPECT_EQ(driver.feed(":carol!u@h QUIT :gone"),
              (Events{SessionEvent{MemberQuitEvent{"carol", "gone", {}}}}));
    // Four names less a part, a kick and a quit leave our own.
    EXPECT_EQ(driver.session().channel_members.at("#c").size(), 1u);

    // Creates an empty entry, so that the check below can see it removed.
    driver.session().channel_modes["#c"];
    // "ME" is our nickname in another case, and the source is a server name, reported as the one
    // who kicked.
    EXPECT_EQ(driver.feed(":op.example KICK #c ME :behave"),
              (Events{SessionEvent{KickedEvent{"#c", "op.example", "behave"}}}));
    EXPECT_FALSE(driver.session().joined_channels.contains("#c"));
    EXPECT_FALSE(driver.session().channel_members.contains("#c"));
    EXPECT_FALSE(driver.session().channel_modes.contains("#c"));
    // The MODE query left over from our join must go with the channel.
    EXPECT_TRUE(driver.session().paced.queue.empty());
}

// Both listings stay open, with bob in each and alice only in #a, so the rename names two channels
// and the quit one. When #a's listing ends, it must already hold "robert" and no longer alice.
TEST(MembershipLines, QuitsAndRenamesDuringANamesListingNameTheChannel) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #b");
    driver.feed(":me!m@h JOIN #a");
    driver.feed(":srv 353 me = #a :alice bob");
    driver.feed(":srv 353 me = #b :bob");
    EXPECT_EQ(driver.feed(":bob!u@h NICK robert"),
              (Events{SessionEvent{MemberRenamedEvent{"bob", "robert", {"#a", "#b"}}}}));
    EXPECT_EQ(driver.feed(":alice!u@h QUIT"),
              (Events{SessionEvent{MemberQuitEvent{"alice", "", {"#a"}}}}));
    auto events = driver.feed(":srv 366 me #a :End");
    ASSERT_EQ(events.size(), 1u);
    const auto& members = std::get<MembersEvent>(events[0].payload).members;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].nickname, "robert");
}

// Names n0 to n{count - 1} in one channel's NAMES replies of 1000 names
// each, after our own join; the listing ends when `end` holds.
void list_names(ServerLineDriver& driver, const std::string& channel, std::size_t count,
                bool end = true) {
    driver.feed(":me!m@h JOIN " + channel);
    // A count of 2500 makes three replies: n0 to n999, n1000 to n1999 and n2000 to n2499.
    for (std::size_t line = 0; line < count; line += 1000) {
        std::string names;
        for (std::size_t n = line; n < std::min(count, line + 1000); ++n) {
            names += " n" + std::to_string(n);
        }
        driver.feed(":srv 353 me = " + channel + " :" + names);
    }
    if (end) {
        driver.feed(":srv 366 me " + channel + " :End");
    }
    driver.take_written();
}

// Meets the three bounds one after the other: a full channel, a full listing still arriving, then
// a full session. The order matters, because each refusal has to happen while the other bounds
// still leave room.
TEST(MembershipLines, JoinsPastTheMemberBoundsAreNeitherKeptNorReported) {
    ServerLineDriver driver;
    const auto& tables = driver.session().channel_members;
    const auto joined = [](const std::string& channel, const std::string& nickname) {
        return Events{SessionEvent{MemberJoinedEvent{channel, joined_member(nickname)}}};
    };
    list_names(driver, "#full", kChannelMemberLimit);
    driver.feed(":me!m@h JOIN #early");
    EXPECT_EQ(driver.feed(":first!u@h JOIN #early"), joined("#early", "first"));
    EXPECT_EQ(tables.at("#early").size(), 1u);
    // Past one channel's bound, with room in the session.
    EXPECT_EQ(driver.feed(":new1!u@h JOIN #full"), (Events{}));
    EXPECT_FALSE(tables.at("#full").contains("new1"));
    // Past the bound of a listing still arriving.
    list_names(driver, "#more", kPendingNamesLimit, false);
    EXPECT_EQ(driver.feed(":new2!u@h JOIN #more"), (Events{}));
    // Names of an open listing are not in the table yet, so it is the listing's size that refuses
    // the join.
    EXPECT_TRUE(tables.at("#more").empty());
    driver.feed(":srv 366 me #more :End");
    // Past the session's bound, in channels with room of their own.
    list_names(driver, "#rest", kSessionMemberLimit - 2 * kChannelMemberLimit - 1);
    ASSERT_EQ(members_held(driver.session()), kSessionMemberLimit);
    EXPECT_EQ(driver.feed(":new3!u@h JOIN #rest"), (Events{}));
    EXPECT_EQ(driver.feed(":new4!u@h JOIN #early"), (Events{}));
    EXPECT_FALSE(tables.at("#rest").contains("new3"));
    EXPECT_EQ(tables.at("#early").size(), 1u);
    // A member already held adds nobody and is still reported.
    EXPECT_EQ(driver.feed(":N5!u@h JOIN #rest"), joined("#rest", "N5"));
    // Room made by a quit takes the next join.
    driver.feed(":n7!u@h QUIT :bye");
    EXPECT_EQ(driver.feed(":new5!u@h JOIN #rest"), joined("#rest", "new5"));
    EXPECT_TRUE(tables.at("#rest").contains("new5"));
}

// A listing that finds no room must still keep our own entry, since we are in the channel whatever
// the bounds say.
TEST(MembershipLines, OurOwnEntryIsKeptInAListingPastTheBound) {
    ServerLineDriver driver;
    list_names(driver, "#full", kChannelMemberLimit);
    list_names(driver, "#more", kChannelMemberLimit);
    // The three channels together fill the session, so of the names listed for #late only ours may
    // stay, though it comes in the second reply and between two others.
    list_names(driver, "#rest", kSessionMemberLimit - 2 * kChannelMemberLimit);
    driver.feed(":me!m@h JOIN #late");
    driver.feed(":srv 353 me = #late :alice bob");
    driver.feed(":srv 353 me = #late :carol @Me!m@h dave");
    auto events = driver.feed(":srv 366 me #late :End");
    ASSERT_EQ(events.size(), 1u);
    const auto& members = std::get<MembersEvent>(events[0].payload).members;
    ASSERT_EQ(members.size(), 1u);
    // The prefix "@" becomes the mode "o", and the user and host after the nickname are cut off.
    EXPECT_EQ(members[0].nickname, "Me");
    EXPECT_EQ(members[0].modes, "o");
    EXPECT_EQ(driver.session().channel_members.at("#late").size(), 1u);
    // Within a listing cut at the channel's own bound too.
    driver.feed(":me!m@h PART #full");
    driver.feed(":me!m@h PART #more");
    list_names(driver, "#big", kPendingNamesLimit, false);
    driver.feed(":srv 353 me = #big :zed me");
    events = driver.feed(":srv 366 me #big :End");
    ASSERT_EQ(events.size(), 1u);
    const auto& big = std::get<MembersEvent>(events[0].payload).members;
    // At the bound "zed" is dropped and "me" is added, hence one more than the limit.
    ASSERT_EQ(big.size(), kPendingNamesLimit + 1);
    EXPECT_EQ(big.back().nickname, "me");
}

// After the rename the new nickname has to be known as ours: the part must yield a `LeftEvent`,
// not a member's leaving.
TEST(MembershipLines, OurOwnNicknameChange) {
    ServerLineDriver driver;
    join_with_names(driver, "#c", "me alice");
    EXPECT_EQ(driver.feed(":ME!m@h NICK newme"),
              (Events{SessionEvent{NicknameChangedEvent{"newme"}}}));
    EXPECT_EQ(driver.session().nickname, "newme");
    EXPECT_TRUE(driver.session().channel_members.at("#c").contains("newme"));
    EXPECT_EQ(driver.feed(":NewMe!m@h PART #c"), (Events{SessionEvent{LeftEvent{"#c"}}}));
}

TEST(MembershipLines, AwayAccountHostAndRealName) {
    ServerLineDriver driver;
    // Starts from an update with just the nickname, so a case sets only what its line changes and
    // an extra change would show in the comparison.
    const auto update = [](std::string nickname) {
        MemberUpdate made;
        made.nickname = std::move(nickname);
        return made;
    };
    MemberUpdate away = update("alice");
    away.away = true;
    MemberUpdate back = update("alice");
    back.away = false;
    MemberUpdate signed_out = update("alice");
    signed_out.account = "";
    MemberUpdate signed_in = update("alice");
    signed_in.account = "acct";
    MemberUpdate host = update("alice");
    host.user = "nu";
    host.host = "new.host";
    struct Case {
        std::string line;
        Events expected;
    };
    // One driver serves all cases, as none relies on a joined channel. The empty lists are lines
    // that must yield nothing: a host with a space and another person's real name.
    const std::vector<Case> cases = {
        {":alice!u@h AWAY :lunch", {SessionEvent{MemberUpdatesEvent{{away}}}}},
        {":alice!u@h AWAY", {SessionEvent{MemberUpdatesEvent{{back}}}}},
        {":alice!u@h ACCOUNT *", {SessionEvent{MemberUpdatesEvent{{signed_out}}}}},
        {":alice!u@h ACCOUNT acct", {SessionEvent{MemberUpdatesEvent{{signed_in}}}}},
        {":alice!u@h CHGHOST nu new.host", {SessionEvent{MemberUpdatesEvent{{host}}}}},
        {":alice!u@h CHGHOST nu :new host", {}},
        {":alice!u@h SETNAME :Alice A.", {}},
        {":me!m@h SETNAME :Me Myself",
         {system_message_event("*", "Your real name is now Me Myself")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver.feed(c.line), c.expected) << c.line;
    }
}

}  // namespace
}  // namespace vorn
