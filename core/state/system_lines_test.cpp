/*
 * Checks the exact text, target and order of the lines that one event yields against a given
 * state. A table of events runs against one three-channel state, so the expected lists depend on
 * which members and channel names that state holds. Two further tests cover input that must yield
 * no line at all: a rename while in no channel, and the kinds of event that are not announced. The
 * last test pins the note the session addresses to a target itself.
 */
#include "core/state/system_lines.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// User and host default to empty, so a bare nickname is enough where only membership matters; the
// join cases pass them to steer the "(user@host)" part.
Member line_member(std::string nickname, std::string user = {}, std::string host = {}) {
    Member m;
    m.nickname = std::move(nickname);
    m.user = std::move(user);
    m.host = std::move(host);
    return m;
}

ChannelState line_channel(std::string name, std::vector<Member> members) {
    ChannelState state;
    state.name = std::move(name);
    state.members = std::move(members);
    return state;
}

// Our nickname is "old"; #a and #b hold bob, #c does not.
CoreState three_channels() {
    // The mapping decides which names count as equal. Under Rfc1459 "[" and "]" fold to "{" and
    // "}", so "N[1]" in a rename finds the member "n{1}" of #a, and "Bob" finds "bob".
    SessionState state = initial_session_state("old", Casemapping::Rfc1459);
    state.joined = {"#a", "#b", "#c"};
    // "old" is in none of these member lists, yet its own rename is expected in all three
    // channels, so that line cannot depend on finding ourselves as a member.
    state.channels = {line_channel("#a", {line_member("bob"), line_member("n{1}")}),
                      line_channel("#b", {line_member("carol"), line_member("bob")}),
                      line_channel("#c", {line_member("carol")})};
    return make_core_state(std::move(state));
}

SessionEvent line_event(SessionEvent::Payload payload) {
    return SessionEvent{std::move(payload)};
}

// The reason has its own full stop and semicolon; the reconnect case expects it unchanged inside
// the parentheses, before "; reconnecting in 4 s, attempt 2."
constexpr std::string_view kPing =
    "PING timeout. The server stopped responding; reconnect to continue.";

TEST(SystemLines, EachKindWritesItsLines) {
    const struct {
        SessionEvent event;
        // Order counts in the comparison, and an empty list means no line. Targets found through
        // the state keep its spelling, so "#C" gives "#c", while nicknames keep the event's
        // spelling, as in "Bob has quit".
        std::vector<SystemLine> lines;
    } cases[] = {
        {line_event(NicknameChangedEvent{"new"}),
         {{"#a", "old is now known as new"},
          {"#b", "old is now known as new"},
          {"#c", "old is now known as new"}}},
        {line_event(MemberJoinedEvent{"#c", line_member("bob", "u", "h.example")}),
         {{"#c", "\u2192 bob (u@h.example) has joined #c"}}},
        {line_event(MemberJoinedEvent{"#c", line_member("bob", "", "h")}),
         {{"#c", "\u2192 bob has joined #c"}}},
        {line_event(MemberJoinedEvent{"#c", line_member("bob", "u", "")}),
         {{"#c", "\u2192 bob has joined #c"}}},
        {line_event(MemberJoinedEvent{"#elsewhere", line_member("bob")}),
         {{"#elsewhere", "\u2192 bob has joined #elsewhere"}}},
        {line_event(MemberLeftEvent{"#c", "bob", ""}), {{"#c", "\u2190 bob has left #c"}}},
        {line_event(MemberLeftEvent{"#c", "bob", "bye"}), {{"#c", "\u2190 bob has left #c (bye)"}}},
        {line_event(MemberKickedEvent{"#c", "bob", "op", ""}),
         {{"#c", "\u2190 bob was kicked by op"}}},
        {line_event(MemberKickedEvent{"#c", "bob", "op", "flood"}),
         {{"#c", "\u2190 bob was kicked by op (flood)"}}},
        {line_event(MemberQuitEvent{"Bob", "", {}}),
         {{"#a", "\u2190 Bob has quit"}, {"#b", "\u2190 Bob has quit"}}},
        {line_event(MemberQuitEvent{"Bob", "Ping timeout", {}}),
         {{"#a", "\u2190 Bob has quit (Ping timeout)"},
          {"#b", "\u2190 Bob has quit (Ping timeout)"}}},
        // The session's list adds channels the state holds, never others.
        {line_event(MemberQuitEvent{"zed", "", {"#C", "#gone"}}), {{"#c", "\u2190 zed has quit"}}},
        {line_event(MemberQuitEvent{"zed", "", {}}), {}},
        {line_event(KickedEvent{"#c", "op", "spam"}),
         {{"#c", "\u2190 You were kicked from #c by op (spam)"}}},
        {line_event(KickedEvent{"#c", "op", ""}), {{"#c", "\u2190 You were kicked from #c by op"}}},
        {line_event(ChannelModeEvent{"#zz", "op", "+o bob"}), {{"#zz", "op sets mode +o bob"}}},
        {line_event(MemberRenamedEvent{"N[1]", "n2", {}}), {{"#a", "N[1] is now known as n2"}}},
        {line_event(MemberRenamedEvent{"zed", "z", {"#b"}}), {{"#b", "zed is now known as z"}}},
        {line_event(ReconnectingEvent{std::string(kPing), 2, 4}),
         {{"*", "Connection lost (" + std::string(kPing) + "); reconnecting in 4 s, attempt 2."}}},
        {line_event(ReconnectingEvent{"", 1, 0}),
         {{"*", "Connection lost; reconnecting in 0 s, attempt 1."}}},
        {line_event(DisconnectedEvent{"Disconnected."}), {{"*", "Disconnected."}}},
        {line_event(DisconnectedEvent{""}), {{"*", "Disconnected."}}},
        {line_event(DisconnectedEvent{"The connection ended."}),
         {{"*", "Disconnected (The connection ended.)."}}},
    };
    const CoreState state = three_channels();
    for (const auto& c : cases) {
        // EXPECT_EQ carries on after a failure, so one run reports every bad row. The printed type
        // name narrows it down to a kind, which several rows may share.
        EXPECT_EQ(build_system_lines(state, c.event), c.lines) << event_type_name(c.event);
    }
}

// A rename of our own falls back on no other target: with no channels there is not even a line in
// "*".
TEST(SystemLines, OwnNicknameChangeOutsideChannelsWritesNothing) {
    const CoreState state = make_core_state(initial_session_state("old", Casemapping::Rfc1459));
    EXPECT_TRUE(build_system_lines(state, line_event(NicknameChangedEvent{"new"})).empty());
}

TEST(SystemLines, OtherKindsWriteNothing) {
    // Several of these name #a or bob, which the state holds, so their empty result comes from the
    // kind of event and not from a failed lookup.
    const std::vector<SessionEvent> events{
        line_event(ConnectedEvent{}),
        line_event(ConnectionLostEvent{"x"}),
        line_event(MessageEvent{"bob", "#a", "hi", {}, {}, false}),
        line_event(NoticeEvent{"bob", "hi", {}, {}, false}),
        line_event(JoinedEvent{"#a"}),
        line_event(LeftEvent{"#a"}),
        line_event(MembersEvent{"#a", {}}),
        line_event(TopicEvent{"#a", "t"}),
        line_event(MemberModeEvent{"#a", "bob", U'o', true}),
        line_event(BouncerNetworksEvent{{}}),
        line_event(BouncerNetworkChangedEvent{{"1", {}}}),
        line_event(BouncerNetworkRemovedEvent{"1"}),
        line_event(BouncerBoundEvent{"1"}),
        line_event(BouncerAnswerEvent{"ADDNETWORK", "1", {}}),
    };
    const CoreState state = three_channels();
    for (const auto& e : events) {
        EXPECT_TRUE(build_system_lines(state, e).empty()) << event_type_name(e);
    }
}

TEST(SystemLines, SystemMessageEventIsAPlainNoteFromTheServerBuffer) {
    // The two empty optionals and the false flag are part of the comparison, so the note must
    // leave here without a time.
    EXPECT_EQ(system_message_event("#c", "x"),
              line_event(MessageEvent{"*", "#c", "x", std::nullopt, std::nullopt, false}));
}

}  // namespace
}  // namespace vorn
