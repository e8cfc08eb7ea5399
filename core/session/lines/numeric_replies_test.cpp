/*
 * Feeds raw server lines to a session through a driver and compares the events each line yields,
 * and in places the text written back and the session state left behind. Lines fed to one driver
 * build on each other: a JOIN comes first where a reply counts only for a joined channel, and rows
 * of a listing yield nothing until their end reply turns them into one event. Tests of the time
 * before the welcome clear the registered flag first. Expected event lists are compared whole, so
 * an extra event or a changed order fails as surely as a missing one.
 */
#include "core/session/lines/numeric_replies.hpp"

#include <gtest/gtest.h>

#include "core/session/lines/channel_replies.hpp"
#include "core/session/lines/welcome_lines.hpp"
#include "tests/support/server_line_driver.hpp"

namespace vorn {
namespace {

using Events = std::vector<SessionEvent>;
using test::ServerLineDriver;

// Builds the expected error event. The context is what stands between our nickname and the closing
// text, joined with spaces: "me #c k * :You must..." gives "#c k *", and a 464 with nothing in
// between gives "".
SessionEvent server_error(std::uint16_t code, std::string context, std::string text) {
    return SessionEvent{ServerErrorEvent{code, std::move(context), std::move(text)}};
}

TEST(NumericReplies, ErrorsAndWhoisReplies) {
    struct Case {
        std::string line;
        Events expected;
    };
    // A 401 yields two events, the error first and the whois row second. The rows expecting
    // nothing mark the limits: a numeric with no handling (999), a 403 with too few parameters,
    // informational replies such as 002 and 333, and a command that is no numeric at all.
    const std::vector<Case> cases = {
        {":srv 401 me bob :No such nick/channel",
         {server_error(401, "bob", "No such nick/channel"),
          SessionEvent{WhoisEvent{"bob", 401, {"bob", "No such nick/channel"}}}}},
        {":srv 482 me #c :You're not a channel operator",
         {server_error(482, "#c", "You're not a channel operator")}},
        {":srv 472 me x :is an unknown mode char",
         {server_error(472, "x", "is an unknown mode char")}},
        {":srv 696 me #c k * :You must specify a parameter",
         {server_error(696, "#c k *", "You must specify a parameter")}},
        {":srv 464 me :Password incorrect", {server_error(464, "", "Password incorrect")}},
        {":srv 999 me a b :c", {}},
        {":srv 403 #c", {}},
        {":srv 318 me bob :End of /WHOIS list.",
         {SessionEvent{WhoisEvent{"bob", 318, {"bob", "End of /WHOIS list."}}}}},
        {":srv 311 me bob b host * :Bob",
         {SessionEvent{WhoisEvent{"bob", 311, {"bob", "b", "host", "*", "Bob"}}}}},
        {":srv 002 me :Your host is srv", {}},
        {":srv 333 me #c bob 1700000000", {}},
        {":srv INVITE me #c", {}},
    };
    for (const auto& c : cases) {
        // A new driver for each row keeps the rows independent, so they can be reordered or
        // extended freely.
        ServerLineDriver driver;
        EXPECT_EQ(driver.feed(c.line), c.expected) << c.line;
    }
}

TEST(NumericReplies, JoinAndPartFailuresCarryFixedReasons) {
    // Each code maps to a fixed reason. The server's own "Cannot join" must not show up in the
    // event.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"403", "This channel does not exist."},
        {"405", "You have joined too many channels."},
        {"471", "This channel is full."},
        {"473", "This channel requires an invitation."},
        {"474", "You are banned from this channel."},
        {"475", "The channel key is incorrect or missing."},
        {"476", "The channel name is not valid on this server."},
    };
    ServerLineDriver driver;
    for (const auto& [code, reason] : cases) {
        EXPECT_EQ(driver.feed(":srv " + code + " me #c :Cannot join"),
                  (Events{SessionEvent{JoinFailedEvent{"#c", reason}}}))
            << code;
    }
    driver.feed(":me!m@h JOIN #c");
    // The event keeps the spelling of the reply, "#C", although the channel was joined as "#c".
    EXPECT_EQ(driver.feed(":srv 442 me #C :You're not on that channel"),
              (Events{SessionEvent{PartFailedEvent{"#C", std::string(kNotOnChannel)}}}));
    // The 442 has also taken #c off the joined channels, which it finds by the folded name. These
    // three replies would count for a joined channel, and a 324 would even yield an event, so
    // their silence shows that the channel is gone.
    EXPECT_EQ(driver.feed(":srv 353 me = #c :alice"), (Events{}));
    EXPECT_EQ(driver.feed(":srv 366 me #c :End"), (Events{}));
    EXPECT_EQ(driver.feed(":srv 324 me #c +nt"), (Events{}));
}

TEST(NumericReplies, WelcomeTakesTheServersNickname) {
    ServerLineDriver same;
    same.session().registered = false;
    // The server confirms the nickname we already hold, so the connection is the only news.
    EXPECT_EQ(same.feed(":srv 001 me :Welcome"), (Events{SessionEvent{ConnectedEvent{}}}));
    EXPECT_TRUE(same.session().registered);

    ServerLineDriver other;
    other.session().bound_network = "net7";
    // The order matters here: connected first, then the network already bound, then the new
    // nickname, since the server welcomed "me_" and not "me".
    EXPECT_EQ(other.feed("@time=2026-03-01T00:00:00.000Z :srv 001 me_ :Welcome"),
              (Events{SessionEvent{ConnectedEvent{}}, SessionEvent{BouncerBoundEvent{"net7"}},
                      SessionEvent{NicknameChangedEvent{"me_"}}}));
    EXPECT_EQ(other.session().nickname, "me_");
    // is_replayed measures later server times against this value, so the welcome has to leave one
    // behind.
    EXPECT_TRUE(other.session().welcome_time.has_value());
}

TEST(NumericReplies, RefusedNicknamesBeforeAndAfterTheWelcome) {
    ServerLineDriver driver;
    driver.session().registered = false;
    // Alternatives are tried from front to back, one for each refusal.
    driver.session().alt_nicknames = {"me2", "me3"};
    const Events in_use = {SessionEvent{NicknameFailedEvent{"me3", std::string(kNicknameInUse)}}};
    // While an alternative is left, a refusal is answered with the next NICK and no event. Both
    // 433 and 436 count as such a refusal.
    EXPECT_EQ(driver.feed(":srv 433 * me :Nickname is already in use"), (Events{}));
    EXPECT_EQ(driver.take_written(), "NICK me2\r\n");
    EXPECT_EQ(driver.feed(":srv 436 * me2 :Collision"), (Events{}));
    EXPECT_EQ(driver.take_written(), "NICK me3\r\n");
    // With me2 and me3 used up the failure is finally reported, and it names the last nickname
    // tried rather than the first.
    EXPECT_EQ(driver.feed(":srv 433 * me3 :Nickname is already in use"), in_use);

    ServerLineDriver erroneous;
    erroneous.session().registered = false;
    erroneous.session().alt_nicknames = {"me2"};
    // A 432 is reported at once even though me2 is still unused: an erroneous nickname does not
    // start the walk through the alternatives, so nothing is written.
    EXPECT_EQ(erroneous.feed(":srv 432 * b@d :Erroneous nickname"),
              (Events{SessionEvent{NicknameFailedEvent{"b@d", std::string(kNicknameRejected)}}}));
    EXPECT_EQ(erroneous.take_written(), "");

    // This driver keeps its registered state. After the welcome a refusal answers a nickname
    // change, so it is reported directly and the alternatives stay as they were.
    ServerLineDriver welcomed;
    welcomed.session().alt_nicknames = {"me2"};
    EXPECT_EQ(
        welcomed.feed(":srv 436 me other :Nickname collision"),
        (Events{SessionEvent{NicknameFailedEvent{"other", std::string(kNicknameCollision)}}}));
    EXPECT_EQ(welcomed.session().alt_nicknames.size(), 1u);
}

TEST(NumericReplies, ServerVersionAndOperatorStatus) {
    ServerLineDriver driver;
    // The version is the parameter after the server name. The shorter 004 below lacks it and
    // yields nothing.
    EXPECT_EQ(driver.feed(":srv 004 me srv.example ircd-9 iow :bklov"),
              (Events{SessionEvent{ServerVersionEvent{"ircd-9"}}}));
    EXPECT_EQ(driver.feed(":srv 004 me srv.example"), (Events{}));
    EXPECT_EQ(driver.feed(":srv 381 me :You are now an IRC operator"),
              (Events{SessionEvent{OperEvent{true}}}));
    // Operator status is reported only when it changes, so a repeated 381 is silent.
    EXPECT_EQ(driver.feed(":srv 381 me :You are now an IRC operator"), (Events{}));
    // A 221 replaces the known status: "+iw" holds no operator letter and ends it, while "+O"
    // below restores it just as a small "o" would.
    EXPECT_EQ(driver.feed(":srv 221 me +iw"), (Events{SessionEvent{OperEvent{false}}}));
    EXPECT_EQ(driver.feed(":srv 221 me +O"), (Events{SessionEvent{OperEvent{true}}}));
}

TEST(NumericReplies, ServerFeatures) {
    ServerLineDriver driver;
    // The two halves of PREFIX pair up by position, o with @ and v with +. MODES without a value
    // gives no number, so per_line stays 0.
    auto events = driver.feed(":srv 005 me PREFIX=(ov)@+ MODES :are supported");
    ASSERT_EQ(events.size(), 1u);
    auto support = std::get<SupportEvent>(events[0].payload);
    EXPECT_EQ(support.prefixes, (std::vector<PrefixMode>{{U'o', U'@'}, {U'v', U'+'}}));
    EXPECT_EQ(support.modes.per_line, 0u);

    events = driver.feed(":srv 005 me CHANMODES=beIq,k,l,imnt MODES=4 EXTBAN=~,qa :ok");
    ASSERT_EQ(events.size(), 1u);
    support = std::get<SupportEvent>(events[0].payload);
    EXPECT_EQ(support.prefixes.size(), 2u);  // the first line's prefixes stay
    EXPECT_EQ(support.modes.lists, "beIq");
    EXPECT_EQ(support.modes.per_line, 4u);
    EXPECT_EQ(support.mute, (MuteMode{U'q', ""}));

    // These tokens set fields of the session itself and leave the support table alone, so no
    // SupportEvent follows.
    EXPECT_EQ(driver.feed(":srv 005 me CHATHISTORY=50 MSGREFTYPES=msgid :ok"), (Events{}));
    EXPECT_EQ(driver.session().history_limit, 50u);
    EXPECT_FALSE(driver.session().msgref_timestamp);
    EXPECT_TRUE(driver.session().msgref_msgid);
    // A limit of 250 is held to 100. The lower-case "prefix" does not match, as token names are
    // compared by exact case, so both earlier prefixes remain.
    driver.feed(":srv 005 me CHATHISTORY=250 prefix=(o)@ :ok");
    EXPECT_EQ(driver.session().history_limit, 100u);
    EXPECT_EQ(driver.session().support.prefixes.size(), 2u);

    EXPECT_FALSE(driver.channel_list().channel_list_status("").supports_list);
    driver.feed(":srv 005 me SAFELIST CHANTYPES=# :ok");
    // CHANTYPES comes after SAFELIST on the same line and must not take the list support back.
    EXPECT_TRUE(driver.channel_list().channel_list_status("").supports_list);

    // The network id counts only while bouncer_control is set. The first matching token reports it
    // and clears the flag.
    EXPECT_EQ(driver.feed(":srv 005 me BOUNCER_NETID=7 :ok"), (Events{}));
    driver.session().bouncer_control = true;
    EXPECT_EQ(driver.feed(":srv 005 me BOUNCER_NETID=7 :ok"),
              (Events{SessionEvent{BouncerBoundEvent{"7"}}}));
    EXPECT_FALSE(driver.session().bouncer_control);
}

TEST(NumericReplies, ACasemappingChangeRekeysTheTables) {
    ServerLineDriver driver;
    // The session starts out folding "[" and "{" together, so this channel is first stored under
    // the key "#a{1}".
    driver.feed(":me!m@h JOIN #a[1]");
    driver.feed(":srv 353 me = #a[1] :Ali[ce] bob");
    driver.feed(":srv 366 me #a[1] :End");
    driver.feed(":bob!u@h MODE #a[1] +k key");
    // Seeded by hand in the old folded form, to show that pending refreshes are rekeyed along with
    // the tables.
    driver.session().paced.refresh_pending.insert("#a{1}");
    driver.session().away_cache["bob"] = true;

    // change_casemapping reports even a mapping equal to the current one, so the silence means
    // that upper-case "RFC1459" is not taken as a mapping.
    EXPECT_EQ(driver.feed(":srv 005 me CASEMAPPING=RFC1459 :ok"), (Events{}));
    // Of two CASEMAPPING tokens on one line, the first one decides.
    EXPECT_EQ(driver.feed(":srv 005 me CASEMAPPING=ascii CASEMAPPING=rfc1459 :ok"),
              (Events{SessionEvent{CasemappingEvent{Casemapping::Ascii}}}));
    const SessionContext& session = driver.session();
    EXPECT_EQ(session.casemapping, Casemapping::Ascii);
    // Under ascii the bracket stays as it is, so key and displayed name are now the same. Below,
    // "Ali[ce]" becomes "ali[ce]", since letters still fold.
    EXPECT_EQ(session.joined_channels, (NameTable{{"#a[1]", "#a[1]"}}));
    EXPECT_EQ(session.channel_members.at("#a[1]"),
              (NameTable{{"ali[ce]", "Ali[ce]"}, {"bob", "bob"}}));
    EXPECT_TRUE(session.channel_modes.contains("#a[1]"));
    EXPECT_EQ(session.paced.refresh_pending, (std::set<std::string>{"#a[1]"}));
    // Away states are dropped rather than rekeyed.
    EXPECT_TRUE(session.away_cache.empty());
    // Lookups now fold the new way: "{" no longer equals "[".
    EXPECT_EQ(driver.feed(":srv 324 me #a{1} +n"), (Events{}));
    // Letter case still folds under ascii, so "#A[1]" finds the joined channel, and the event
    // keeps the spelling of the reply.
    EXPECT_EQ(driver.feed(":srv 324 me #A[1] +n"),
              (Events{SessionEvent{ChannelModesEvent{"#A[1]", {ChannelMode{U'n', ""}}}}}));
}

TEST(NumericReplies, AListingUnderWayMovesWithACasemappingChange) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #a[1]");
    // The listing starts under the old fold and goes on under the new one. Without moving its key
    // from "#a{1}" to "#a[1]", the next row would open a second listing.
    driver.feed(":srv 353 me = #a[1] :me alice");
    driver.feed(":srv 005 me CASEMAPPING=ascii :ok");
    driver.feed(":srv 353 me = #A[1] :bob");
    EXPECT_EQ(driver.session().pending_names.size(), 1u);
    auto events = driver.feed(":srv 366 me #a[1] :End");
    ASSERT_EQ(events.size(), 1u);
    // Two names from the row before the change and one from the row after it.
    EXPECT_EQ(std::get<MembersEvent>(events[0].payload).members.size(), 3u);
    // Nothing stays behind to count against the session's bound.
    EXPECT_TRUE(driver.session().pending_names.empty());
    // With the pending list gone, the three members are counted once, in the channel's own table.
    EXPECT_EQ(members_held(driver.session()), 3u);
}

TEST(ChannelReplies, NamesListings) {
    ServerLineDriver driver;
    // Rows for a channel we have not joined are dropped, so their end reply has nothing to report.
    EXPECT_EQ(driver.feed(":srv 353 me = #nope :alice"), (Events{}));
    EXPECT_EQ(driver.feed(":srv 366 me #nope :End"), (Events{}));
    driver.feed(":me!m@h JOIN #c");
    // An entry may carry a status prefix, which becomes a mode letter ("@" gives "o"), and a full
    // "nick!user@host", which is split.
    driver.feed(":srv 353 me = #c :@me +Alice[1]!a@host");
    // "alice{1}" folds equal to "Alice[1]", so four names make three members, and the first
    // spelling with its host is kept. ChanServ is third and is flagged as a bot.
    driver.feed(":srv 353 me = #c :alice{1} ChanServ");
    auto events = driver.feed(":srv 366 me #C :End of /NAMES list.");
    ASSERT_EQ(events.size(), 1u);
    const auto& listed = std::get<MembersEvent>(events[0].payload);
    EXPECT_EQ(listed.channel, "#C");
    ASSERT_EQ(listed.members.size(), 3u);
    EXPECT_EQ(listed.members[0].modes, "o");
    EXPECT_EQ(listed.members[1].nickname, "Alice[1]");
    EXPECT_EQ(listed.members[1].host, "host");
    EXPECT_TRUE(listed.members[2].bot);
    EXPECT_EQ(driver.session().channel_members.at("#c").size(), 3u);
}

TEST(ChannelReplies, WhoRepliesAndTheAwayRefresh) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #c");
    driver.take_written();
    // The "*" in our own row marks us as operator. The second identical row changes nothing and
    // stays silent.
    EXPECT_EQ(driver.feed(":srv 352 me #c m h srv me H* :0 Me"),
              (Events{SessionEvent{OperEvent{true}}}));
    EXPECT_EQ(driver.feed(":srv 352 me #c m h srv me H* :0 Me"), (Events{}));
    driver.feed(":srv 352 me #c a ahost srv alice G :0 Alice");
    auto events = driver.feed(":srv 315 me #c :End of /WHO list.");
    ASSERT_EQ(events.size(), 1u);
    const auto& rows = std::get<MemberUpdatesEvent>(events[0].payload).updates;
    // The repeated row for "me" is kept too, which puts alice at index 2.
    ASSERT_EQ(rows.size(), 3u);  // a user's WHO reports every row
    EXPECT_EQ(rows[2].user, "a");
    EXPECT_EQ(rows[2].host, "ahost");
    EXPECT_EQ(rows[2].away, true);
    // Without a bot flag the field stays unset rather than false, so the row says nothing about
    // bots.
    EXPECT_EQ(rows[2].bot, std::nullopt);
    // Alice's row has no "*", and that must not touch our own status.
    EXPECT_TRUE(driver.session().oper);

    // The session's own refresh reports only changed away states.
    driver.session().paced.refresh_pending.insert("#c");
    driver.feed(":srv 352 me #c m h srv me H* :0 Me");
    driver.feed(":srv 352 me #c a ahost srv alice G :0 Alice");
    // The user's WHO above already taught the session that me is here and alice is away, so the
    // same states yield no event.
    EXPECT_EQ(driver.feed(":srv 315 me #c :End"), (Events{}));
    driver.session().paced.refresh_pending.insert("#c");
    driver.feed(":srv 352 me #c a ahost srv alice H :0 Alice");
    // Only the nickname and the away state are set. The user and host from the row stay out of a
    // refresh update.
    MemberUpdate back;
    back.nickname = "alice";
    back.away = false;
    EXPECT_EQ(driver.feed(":srv 315 me #c :End"),
              (Events{SessionEvent{MemberUpdatesEvent{{back}}}}));
}

TEST(ChannelReplies, TopicsModesAndModeLists) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #c");
    struct Case {
        std::string line;
        Events expected;
    };
    // The rows share one driver and their order counts: 367 and 346 rows gather until 368 or 347
    // reports them, and the first 368 finds none and reports an empty list. A 332 with an extra
    // parameter is ignored. In "+ntlk 10" the argument goes to l, k stays empty, and the modes
    // come out sorted by letter. A set time that is no number, "soon", becomes no time while its
    // setter is kept.
    const std::vector<Case> cases = {
        {":srv 331 me #c :No topic is set", {SessionEvent{TopicEvent{"#c", ""}}}},
        {":srv 332 me #c :the topic", {SessionEvent{TopicEvent{"#c", "the topic"}}}},
        {":srv 332 me #c extra :the topic", {}},
        {":srv 324 me #c +ntlk 10",
         {SessionEvent{ChannelModesEvent{"#c",
                                         {ChannelMode{U'k', ""}, ChannelMode{U'l', "10"},
                                          ChannelMode{U'n', ""}, ChannelMode{U't', ""}}}}}},
        {":srv 324 me #elsewhere +n", {}},
        {":srv 368 me #c :End of channel ban list", {SessionEvent{ModeListEvent{"#c", U'b', {}}}}},
        {":srv 367 me #c *!*@a", {}},
        {":srv 367 me #c *!*@b op 1700000000", {}},
        {":srv 367 me #c *!*@c op soon", {}},
        {":srv 368 me #c :End",
         {SessionEvent{ModeListEvent{
             "#c",
             U'b',
             {ModeListEntry{"*!*@a", "", std::nullopt}, ModeListEntry{"*!*@b", "op", 1700000000},
              ModeListEntry{"*!*@c", "op", std::nullopt}}}}}},
        {":srv 346 me #c *!*@inv", {}},
        {":srv 347 me #c :End",
         {SessionEvent{ModeListEvent{"#c", U'I', {ModeListEntry{"*!*@inv", "", std::nullopt}}}}}},
        {":srv 349 me #elsewhere :End", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver.feed(c.line), c.expected) << c.line;
    }
}

TEST(ChannelReplies, TheChannelListing) {
    ServerLineDriver driver;
    // The request is marked first, so that the rows below arrive as the answer to a listing asked
    // for.
    driver.channel_list().mark_channel_list_requested();
    driver.feed(":srv 321 me Channel :Users  Name");
    driver.feed(":srv 322 me #a 12 :first");
    // A user count that is no number becomes 0, and a missing topic becomes empty. The row itself
    // is kept.
    driver.feed(":srv 322 me #b many");
    driver.feed(":srv 323 me :End of /LIST");
    const auto status = driver.channel_list().channel_list_status("");
    EXPECT_EQ(status.status, ChannelListState::Updated);
    ASSERT_EQ(status.entries.size(), 2u);
    EXPECT_EQ(status.entries[0], (ChannelListEntry{"#a", 12, "first"}));
    EXPECT_EQ(status.entries[1], (ChannelListEntry{"#b", 0, ""}));
}

TEST(ChannelReplies, BurstsStayWithinTheirCaps) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #c");
    std::string names;
    for (std::size_t i = 0; i < 1000; ++i) {
        names += " n" + std::to_string(i);
    }
    // The count is rounded down and two lines are added, so at least one full line of names
    // arrives beyond the cap. Each line repeats the same thousand names, so the pending list must
    // count repeats to reach the cap at all.
    for (std::size_t line = 0; line < kPendingNamesLimit / 1000 + 2; ++line) {
        driver.feed(":srv 353 me = #c :" + names);
    }
    EXPECT_EQ(driver.session().pending_names.at("#c").size(), kPendingNamesLimit);
    // Three entries more than the cap, so the exact size below shows that the surplus is dropped.
    for (std::size_t i = 0; i < kModeListLimit + 3; ++i) {
        driver.feed(":srv 367 me #c *!*@h" + std::to_string(i));
    }
    EXPECT_EQ(driver.session().pending_mode_lists.begin()->second.size(), kModeListLimit);
}

}  // namespace
}  // namespace vorn
