/*
 * Feeds events to a known connected state and compares the resulting snapshot with the one
 * expected. The main table gives each case its events and a function that edits a copy of the
 * starting state into the expected one, so a change nobody listed makes the comparison fail.
 * Further cases cover the kinds that change nothing, the bouncer's network list, the status after
 * a reconnect, a large netsplit and the member bounds. All of them go through `applied`, which
 * builds the core state, applies the events in order and takes the snapshot.
 */
#include "core/state/apply_event.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/irc/member_bounds.hpp"

namespace vorn {
namespace {

// The defaults let a case name only what it is about. The arguments follow the order of the fields
// in `Member`: modes, user, host, away, bot, account.
Member member(std::string nickname, std::string modes = {}, std::string user = {},
              std::string host = {}, bool away = false, bool bot = false,
              std::string account = {}) {
    return Member{
        std::move(nickname), std::move(modes), std::move(user), std::move(host), away, bot,
        std::move(account)};
}

// Topic and modes keep their defaults, which is also what a freshly joined channel is expected to
// have.
ChannelState channel(std::string name, std::vector<Member> members) {
    ChannelState state;
    state.name = std::move(name);
    state.members = std::move(members);
    return state;
}

// Connected as "me" in #a and #B under rfc1459.
SessionState connected_state() {
    // The cases reach into this state by index: channel 0 is #a with me, Bob and carol, channel 1
    // is #B with bob and dave. Reordering them breaks the expectations below.
    SessionState state = initial_session_state("me", Casemapping::Rfc1459);
    state.status = SessionStatus::Connected;
    state.joined = {"#a", "#B"};
    // Bob and bob are one nickname under the casemapping, so an event about either spelling has to
    // reach both channels. Only the entry in #a has a mode, user, host, away mark and account,
    // which shows what is kept or lost.
    state.channels = {
        channel("#a", {member("me", "o"), member("Bob", "v", "u", "h", true, false, "acct"),
                       member("carol")}),
        channel("#B", {member("bob"), member("dave")}),
    };
    return state;
}

// Takes both arguments by value, so a caller's starting state can be used again for comparison.
// The way through `make_core_state` and `snapshot_of` is part of what is compared.
SessionState applied(SessionState state, std::vector<SessionEvent> events) {
    CoreState core = make_core_state(std::move(state));
    for (auto& event : events) {
        // The envelope fields beside the event are left empty or false, since applying reads the
        // payload alone.
        apply_to_state(core, StoredEvent{std::move(event), {}, false, false, false});
    }
    return snapshot_of(core);
}

SessionEvent event(SessionEvent::Payload payload) {
    return SessionEvent{std::move(payload)};
}

struct Case {
    const char* name;
    std::vector<SessionEvent> events;
    // Edits a fresh connected state, so it lists differences only. An event that is undone by a
    // later one in the same case does not show up here.
    std::function<void(SessionState&)> change;  // from the connected state to the expected one
};

void no_change(SessionState&) {}

ChannelState& channel_of(SessionState& state, std::size_t index) {
    // Gives a reference into the vector, good only until a channel is added or erased.
    return state.channels[index];
}

// Fields left unset mean no change, so an update made of a nickname alone alters nobody.
MemberUpdate update(std::string nickname) {
    MemberUpdate u;
    u.nickname = std::move(nickname);
    return u;
}

TEST(ApplyEvent, EachKindChangesTheStateAsTabled) {
    // Written in capitals to match Bob in #a and bob in #B through the casemapping. Away is set to
    // false rather than left unset, so it must clear the mark Bob carries.
    MemberUpdate away_update = update("BOB");
    away_update.away = false;
    away_update.account = "new";
    // Sets user, host and bot but no away or account, for a member who is in one channel only.
    MemberUpdate host_update = update("carol");
    host_update.user = "cu";
    host_update.host = "ch";
    host_update.bot = true;

    const Case cases[] = {
        {"connected clears the reason and the untrusted certificate",
         {event(UntrustedCertificateEvent{"AA:BB", "expired"}), event(ConnectionLostEvent{"gone"}),
          event(ConnectedEvent{})},
         [](SessionState& s) {
             // The loss empties both lists and sets a reason, and connecting again clears the
             // reason and the certificate and restores the status. Only the emptied lists differ
             // from the start.
             s.joined.clear();
             s.channels.clear();
         }},
        {"client certificate over TLS 1.2",
         {event(ClientCertificateTls12Event{})},
         [](SessionState& s) { s.client_certificate_tls12 = true; }},
        {"untrusted certificate",
         {event(UntrustedCertificateEvent{"AA:BB", "expired"})},
         [](SessionState& s) {
             // The status is expected to stay connected: the event records the certificate and
             // does nothing else.
             s.untrusted_certificate = UntrustedCertificate{"AA:BB", "expired"};
         }},
        {"casemapping re-keys nothing",
         {event(CasemappingEvent{Casemapping::Ascii})},
         [](SessionState& s) { s.casemapping = Casemapping::Ascii; }},
        {"own nickname change renames our member entries",
         {event(NicknameChangedEvent{"Me[2]"})},
         [](SessionState& s) {
             // The nickname field and the member entry change together. The entry keeps its mode
             // "o", and #B is unchanged because we are not listed there.
             s.nickname = "Me[2]";
             channel_of(s, 0).members[0].nickname = "Me[2]";
         }},
        {"joined an equal channel adds nothing", {event(JoinedEvent{"#A"})}, no_change},
        {"joined a new channel",
         {event(JoinedEvent{"#New"})},
         [](SessionState& s) {
             // The name is stored as received and goes last in both lists; the channel begins
             // without members.
             s.joined.push_back("#New");
             s.channels.push_back(channel("#New", {}));
         }},
        {"left",
         {event(LeftEvent{"#A"})},
         [](SessionState& s) {
             // The event says "#A", so the name in `joined` and the channel are both found through
             // the casemapping.
             s.joined = {"#B"};
             s.channels.erase(s.channels.begin());
         }},
        {"part failed is like left",
         {event(PartFailedEvent{"#b", "not there"})},
         [](SessionState& s) {
             // Names the second channel in the other case, "#b" for "#B", and expects it gone
             // although the part was refused.
             s.joined = {"#a"};
             s.channels.pop_back();
         }},
        {"kicked",
         {event(KickedEvent{"#a", "op", "spam"})},
         [](SessionState& s) {
             s.joined = {"#B"};
             s.channels.erase(s.channels.begin());
         }},
        {"members replace the list and carry over what only the old entry knew",
         {event(MembersEvent{"#A",
                             {member("BOB", "o", "", "", false, true, ""), member("zed"),
                              member("me", "", "nu", "nh", true, false, "x")}})},
         [](SessionState& s) {
             // BOB takes the new spelling and mode "o", gets user, host, away and account from the
             // old entry, and is a bot because the event says so. For me the event brings a host,
             // so its user and host stand, but its away mark and account "x" give way to the old
             // values. zed is new and stays as sent, and carol, not listed, is gone.
             channel_of(s, 0).members = {member("BOB", "o", "u", "h", true, true, "acct"),
                                         member("zed"),
                                         member("me", "", "nu", "nh", false, false, "")};
         }},
        {"members of an unknown channel", {event(MembersEvent{"#zz", {member("x")}})}, no_change},
        {"member joined",
         {event(MemberJoinedEvent{"#B", member("erin", "", "eu", "eh")})},
         [](SessionState& s) {
             // The joining member is stored with the user and host the event brought, after those
             // already there.
             channel_of(s, 1).members.push_back(member("erin", "", "eu", "eh"));
         }},
        {"member joined with an equal nickname keeps the existing entry",
         {event(MemberJoinedEvent{"#a", member("CAROL", "", "u", "h", false, false, "acc")})},
         no_change},
        {"member joined an unknown channel",
         {event(MemberJoinedEvent{"#zz", member("x")})},
         no_change},
        {"member updates touch every equal member in every channel",
         {event(MemberUpdatesEvent{{away_update, host_update, update("nobody")}})},
         [](SessionState& s) {
             // Bob loses the away mark in #a. In #B bob was never away, so only his account
             // differs there.
             channel_of(s, 0).members[1].away = false;
             channel_of(s, 0).members[1].account = "new";
             channel_of(s, 1).members[0].account = "new";
             // Away and account stay as they were, since the update did not set them.
             channel_of(s, 0).members[2] = member("carol", "", "cu", "ch", false, true, "");
         }},
        {"member left",
         {event(MemberLeftEvent{"#a", "CAROL", "bye"})},
         [](SessionState& s) { channel_of(s, 0).members.pop_back(); }},
        {"member left an unknown channel", {event(MemberLeftEvent{"#zz", "carol", ""})}, no_change},
        {"member kicked",
         {event(MemberKickedEvent{"#B", "Dave", "op", ""})},
         [](SessionState& s) { channel_of(s, 1).members.pop_back(); }},
        {"member kicked from an unknown channel",
         {event(MemberKickedEvent{"#zz", "dave", "op", ""})},
         no_change},
        {"member quit leaves every channel whatever the event lists",
         {event(MemberQuitEvent{"BOB", "split", {"#zz"}})},
         [](SessionState& s) {
             // The event lists only "#zz", yet Bob leaves #a and bob leaves #B: the member tables
             // decide, not the list.
             channel_of(s, 0).members.erase(channel_of(s, 0).members.begin() + 1);
             channel_of(s, 1).members.erase(channel_of(s, 1).members.begin());
         }},
        {"member renamed onto an existing nickname",
         {event(MembersEvent{"#B", {member("Bob", "v"), member("x"), member("alice")}}),
          event(MemberRenamedEvent{"bob", "Alice", {}})},
         [](SessionState& s) {
             // In #a nobody else holds the new name, so Bob only changes his nickname. In #B the
             // fresh list has him first and alice last; he keeps his place and mode "v" as Alice,
             // and the old alice is dropped so that the name is there once.
             channel_of(s, 0).members[1].nickname = "Alice";
             channel_of(s, 1).members = {member("Alice", "v"), member("x")};
         }},
        {"member mode granted again stays in place",
         {event(MembersEvent{"#a", {member("n", "vo")}}),
          event(MemberModeEvent{"#a", "N", U'o', true})},
         [](SessionState& s) { channel_of(s, 0).members = {member("n", "vo")}; }},
        {"member mode granted moves to the end",
         {event(MembersEvent{"#a", {member("n", "ov")}}),
          event(MemberModeEvent{"#a", "n", U'o', true})},
         [](SessionState& s) { channel_of(s, 0).members = {member("n", "vo")}; }},
        {"member mode revoked removes every occurrence",
         {event(MembersEvent{"#a", {member("n", "ovo")}}),
          event(MemberModeEvent{"#a", "n", U'o', false})},
         [](SessionState& s) { channel_of(s, 0).members = {member("n", "v")}; }},
        {"member mode with a non-ASCII letter",
         {event(MemberModeEvent{"#a", "carol", U'\u00E9', true}),
          event(MemberModeEvent{"#a", "carol", U'y', true}),
          event(MemberModeEvent{"#a", "carol", U'\u00E9', false})},
         [](SessionState& s) { channel_of(s, 0).members[2].modes = "y"; }},
        {"member mode for an unknown member or channel",
         {event(MemberModeEvent{"#a", "nobody", U'o', true}),
          event(MemberModeEvent{"#zz", "carol", U'o', true})},
         no_change},
        {"support replaces prefixes, mute and mode classes",
         {event(SupportEvent{{{U'o', U'@'}},
                             MuteMode{U'q', "m:"},
                             ModeSupport{"b", "k", "l", "n", 4}})},
         [](SessionState& s) {
             // The three parts are expected exactly as sent, with nothing merged in from the
             // starting state.
             s.prefixes = {{U'o', U'@'}};
             s.mute = MuteMode{U'q', "m:"};
             s.mode_support = ModeSupport{"b", "k", "l", "n", 4};
         }},
        {"support without mute clears it",
         {event(SupportEvent{{}, MuteMode{U'q', "m:"}, {}}), event(SupportEvent{{}, {}, {}})},
         [](SessionState& s) {
             // No line sets `mute`: the first event gave one and the second, without one, has to
             // take it away again. Prefixes and mode classes become empty because the second event
             // replaces them too.
             s.prefixes.clear();
             s.mode_support = ModeSupport{};
         }},
        {"channel modes",
         {event(ChannelModesEvent{"#A", {{U'k', "key"}, {U'n', ""}}})},
         [](SessionState& s) {
             // Sent for "#A" and stored with #a, in the order the event lists the modes.
             channel_of(s, 0).modes = {{U'k', "key"}, {U'n', ""}};
         }},
        {"channel modes of an unknown channel",
         {event(ChannelModesEvent{"#zz", {{U'n', ""}}})},
         no_change},
        {"topic",
         {event(TopicEvent{"#b", "hello"})},
         [](SessionState& s) { channel_of(s, 1).topic = "hello"; }},
        {"topic of an unknown channel", {event(TopicEvent{"#zz", "hello"})}, no_change},
        {"server version",
         {event(ServerVersionEvent{"ircd-1"})},
         [](SessionState& s) { s.server_version = "ircd-1"; }},
        {"oper", {event(OperEvent{true})}, [](SessionState& s) { s.oper = true; }},
        {"connection lost keeps what describes the server",
         {event(OperEvent{true}), event(ClientCertificateTls12Event{}),
          event(ServerVersionEvent{"v"}), event(ConnectionLostEvent{"timeout"})},
         [](SessionState& s) {
             // Oper was granted before the loss and is not mentioned here, so it must be false
             // again. The certificate flag and the server version are set by earlier events and
             // must outlive the connection.
             s.status = SessionStatus::Disconnected;
             s.joined.clear();
             s.channels.clear();
             s.reason = "timeout";
             s.client_certificate_tls12 = true;
             s.server_version = "v";
         }},
        {"disconnected",
         {event(OperEvent{true}), event(DisconnectedEvent{"Disconnected."})},
         [](SessionState& s) {
             // Ends like a lost connection, with the event's own reason; the oper mark set just
             // before has to be gone.
             s.status = SessionStatus::Disconnected;
             s.joined.clear();
             s.channels.clear();
             s.reason = "Disconnected.";
         }},
        {"reconnecting after a loss clears the certificate flag and raises the generation",
         {event(ClientCertificateTls12Event{}), event(OperEvent{true}),
          event(ConnectionLostEvent{"timeout"}), event(ReconnectingEvent{"timeout", 1, 2})},
         [](SessionState& s) {
             // The connection ends twice here, by the loss and by the reconnecting event, but the
             // generation rises only from 1 to 2. The certificate flag set at the start is missing
             // from the list because the reconnecting event clears it.
             s.status = SessionStatus::Reconnecting;
             s.generation = 2;
             s.joined.clear();
             s.channels.clear();
             s.reason = "timeout";
         }},
        {"a later casemapping makes other names distinct",
         {event(JoinedEvent{"#x{y}"}), event(MemberJoinedEvent{"#B", member("x[1]")}),
          event(MemberJoinedEvent{"#B", member("X{1}")}),
          event(CasemappingEvent{Casemapping::Ascii}), event(JoinedEvent{"#x[y]"}),
          event(MemberJoinedEvent{"#B", member("X{1}")})},
         [](SessionState& s) {
             // Under rfc1459 the brackets and braces are equal, so the first "X{1}" is taken for
             // "x[1]" and ignored. Under ascii they differ: joining "#x[y]" adds a second channel
             // beside "#x{y}", and the same "X{1}" now enters #B as a new member.
             s.casemapping = Casemapping::Ascii;
             s.joined = {"#a", "#B", "#x{y}", "#x[y]"};
             channel_of(s, 1).members.push_back(member("x[1]"));
             channel_of(s, 1).members.push_back(member("X{1}"));
             s.channels.push_back(channel("#x{y}", {}));
             s.channels.push_back(channel("#x[y]", {}));
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from a state of its own, so none depends on the order of the table.
        // Whole snapshots are compared, and the case's name tells which one failed.
        SessionState expected = connected_state();
        c.change(expected);
        EXPECT_EQ(applied(connected_state(), c.events), expected) << c.name;
    }
}

TEST(ApplyEvent, KindsThatOnlyTravelAsEnvelopesChangeNothing) {
    // `NicknameFailedEvent` is here although it has its own overload: a refusal is kept only while
    // connecting or reconnecting, and this state is connected.
    const std::vector<SessionEvent> events{
        event(NicknameFailedEvent{"me", "taken"}),
        event(MessageEvent{"bob", "#a", "hi", 1, "id", false}),
        event(NoticeEvent{"bob", "hi", {}, {}, false}),
        event(JoinFailedEvent{"#a", "banned"}),
        event(ChannelModeEvent{"#a", "op", "+m"}),
        event(ModeListEvent{"#a", U'b', {{"*!*@x", "op", 5}}}),
        event(ModeListChangedEvent{"#a", U'b', "*!*@x", true, "op"}),
        event(WhoisEvent{"bob", 311, {"me", "bob"}}),
        event(RedactedEvent{"bob", "#a", "id"}),
        event(TypingEvent{"bob", "#a", Typing::Active}),
        event(ReadMarkerEvent{"#a", 5}),
        event(BouncerAnswerEvent{"ADDNETWORK", "1", {}}),
        event(ServerErrorEvent{401, "bob", "No such nick"}),
    };
    // One event to a fresh state at a time, so that two changes cannot cancel each other out and
    // the failure names the kind responsible.
    for (const auto& e : events) {
        EXPECT_EQ(applied(connected_state(), {e}), connected_state()) << event_type_name(e);
    }
}

using Networks = std::optional<std::vector<BouncerNetwork>>;

// The networks a snapshot carries, so that a late follower learns what the
// events told earlier ones.
TEST(ApplyEvent, BouncerNetworksFollowTheBouncersEvents) {
    // Two networks told apart by netid. The cases list them in either order to show that the
    // bouncer's order is kept and not sorted by id.
    const BouncerNetwork libera{"42", {{"host", "irc.libera.test"}, {"name", "Libera"}}};
    const BouncerNetwork other{"44", {{"name", "Other"}}};
    const struct {
        const char* name;
        std::vector<SessionEvent> events;
        // An absent list and an empty one are different expectations: the first means that no
        // bouncer has told of networks, the second that it has none.
        Networks expected;
    } cases[] = {
        {"none until listed", {}, std::nullopt},
        {"listed, in the bouncer's order",
         {event(BouncerNetworksEvent{{other, libera}})},
         std::vector{other, libera}},
        {"an empty list is a bouncer without networks",
         {event(BouncerNetworksEvent{{}})},
         std::vector<BouncerNetwork>{}},
        {"a new list replaces the old one",
         {event(BouncerNetworksEvent{{libera, other}}), event(BouncerNetworksEvent{{other}})},
         std::vector{other}},
        {"a change sets, adds and with an empty value removes attributes",
         {event(BouncerNetworksEvent{{libera}}),
          event(BouncerNetworkChangedEvent{{"42", {{"host", ""}, {"port", "6697"}}}})},
         std::vector{BouncerNetwork{"42", {{"name", "Libera"}, {"port", "6697"}}}}},
        {"a change of an unknown network adds it after the others",
         {event(BouncerNetworksEvent{{libera}}), event(BouncerNetworkChangedEvent{other})},
         std::vector{libera, other}},
        {"a change before any list starts one",
         {event(BouncerNetworkChangedEvent{other})},
         std::vector{other}},
        {"removed",
         {event(BouncerNetworksEvent{{libera, other}}), event(BouncerNetworkRemovedEvent{"42"})},
         std::vector{other}},
        {"removing an unknown network or from no list changes nothing",
         {event(BouncerNetworkRemovedEvent{"42"})},
         std::nullopt},
        {"binding to one network ends the bouncer's list",
         {event(BouncerNetworksEvent{{libera}}), event(BouncerBoundEvent{"42"})},
         std::nullopt},
        {"the list outlives the connection",
         {event(BouncerNetworksEvent{{libera}}), event(ReconnectingEvent{"gone", 1, 5}),
          event(DisconnectedEvent{"stopped"})},
         std::vector{libera}},
    };
    // Compares the network list alone, because the cases that end the connection also change the
    // status and other fields.
    for (const auto& c : cases) {
        EXPECT_EQ(applied(connected_state(), c.events).bouncer_networks, c.expected) << c.name;
    }
}

// Carries one state through two calls of `applied`, starting before any connection. A first
// attempt that fails goes to reconnecting and from there to connected.
TEST(ApplyEvent, StatusNeverReturnsToConnecting) {
    SessionState state = initial_session_state("me", Casemapping::Rfc1459);
    state = applied(state, {event(ReconnectingEvent{"x", 1, 1})});
    EXPECT_EQ(state.status, SessionStatus::Reconnecting);
    state = applied(state, {event(ConnectedEvent{})});
    EXPECT_EQ(state.status, SessionStatus::Connected);
    // The reconnecting event raised the generation from 1 to 2, and connecting leaves it there.
    EXPECT_EQ(state.generation, 2u);
}

// Many removals from one large member table must neither lose a remaining member nor change the
// order of the rest.
TEST(ApplyEvent, NetsplitOfManyQuitsLeavesTheOthersInOrder) {
    SessionState state = connected_state();
    std::vector<Member> members;
    for (int i = 0; i < 3000; ++i) {
        members.push_back(member("n" + std::to_string(i)));
    }
    state.channels[1].members = members;
    std::vector<SessionEvent> quits;
    // Every third member quits, 1000 of 3000, named with a capital "N" so that each removal has to
    // match through the casemapping.
    for (int i = 0; i < 3000; i += 3) {
        quits.push_back(event(MemberQuitEvent{"N" + std::to_string(i), "split", {}}));
    }
    const SessionState after = applied(state, std::move(quits));
    std::vector<Member> expected;
    for (int i = 0; i < 3000; ++i) {
        // Built by leaving out the multiples of three, so n1, n2, n4, n5 and so on must remain in
        // that order.
        if (i % 3 != 0) {
            expected.push_back(member("n" + std::to_string(i)));
        }
    }
    EXPECT_EQ(after.channels[1].members, expected);
    // Nobody in #a shares a name with those who quit, so the quits must pass over it without a
    // trace.
    EXPECT_EQ(after.channels[0], state.channels[0]);
}

// The number makes each nickname distinct within a channel, and a different prefix per channel
// keeps anyone from being in two, so a quit frees exactly one place.
std::vector<Member> numbered_members(const std::string& prefix, std::size_t count) {
    std::vector<Member> members;
    members.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        members.push_back(member(prefix + std::to_string(n)));
    }
    return members;
}

// Counts over the snapshot what the session bound counts over the core state: entries in all
// channels together.
std::size_t members_of(const SessionState& state) {
    std::size_t held = 0;
    for (const auto& held_channel : state.channels) {
        held += held_channel.members.size();
    }
    return held;
}

// The three channels hold one member fewer than the session bound, and #a and #B are each full.
// That leaves a single place, which only #c can give.
TEST(ApplyEvent, AJoinPastTheMemberBoundsAddsNobody) {
    SessionState state = connected_state();
    state.joined = {"#a", "#B", "#c"};
    state.channels = {
        channel("#a", numbered_members("a", kChannelMemberLimit)),
        channel("#B", numbered_members("b", kChannelMemberLimit)),
        channel("#c", numbered_members("c", kSessionMemberLimit - 2 * kChannelMemberLimit - 1)),
    };
    // The join to #a fails on the channel bound while the session still has its place. "last"
    // takes that place in #c, and "past-session" then finds the session full.
    state = applied(std::move(state), {event(MemberJoinedEvent{"#a", member("past-channel")}),
                                       event(MemberJoinedEvent{"#c", member("last")}),
                                       event(MemberJoinedEvent{"#c", member("past-session")})});
    EXPECT_EQ(state.channels[0].members.size(), kChannelMemberLimit);
    EXPECT_EQ(state.channels[2].members.back().nickname, "last");
    EXPECT_EQ(members_of(state), kSessionMemberLimit);
    // a1 is only in #a, so the quit frees one place under both bounds at once and "after" can take
    // it. The total is back at the bound, which shows that the count follows members who leave.
    state = applied(std::move(state), {event(MemberQuitEvent{"a1", "", {}}),
                                       event(MemberJoinedEvent{"#a", member("after")})});
    EXPECT_EQ(state.channels[0].members.back().nickname, "after");
    EXPECT_EQ(members_of(state), kSessionMemberLimit);
}

}  // namespace
}  // namespace vorn
