#include "core/state/system_lines.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

Member member(std::string nickname, std::string user = {}, std::string host = {}) {
    Member m;
    m.nickname = std::move(nickname);
    m.user = std::move(user);
    m.host = std::move(host);
    return m;
}

ChannelState channel(std::string name, std::vector<Member> members) {
    ChannelState state;
    state.name = std::move(name);
    state.members = std::move(members);
    return state;
}

// Our nickname is "old"; #a and #b hold bob, #c does not.
CoreState three_channels() {
    SessionState state = initial_session_state("old", Casemapping::Rfc1459);
    state.joined = {"#a", "#b", "#c"};
    state.channels = {channel("#a", {member("bob"), member("n{1}")}),
                      channel("#b", {member("carol"), member("bob")}),
                      channel("#c", {member("carol")})};
    return make_core_state(std::move(state));
}

SessionEvent event(SessionEvent::Payload payload) {
    return SessionEvent{std::move(payload)};
}

constexpr std::string_view kPing =
    "PING timeout. The server stopped responding; reconnect to continue.";

TEST(SystemLines, EachKindWritesItsLines) {
    const struct {
        SessionEvent event;
        std::vector<SystemLine> lines;
    } cases[] = {
        {event(NicknameChangedEvent{"new"}),
         {{"#a", "old is now known as new"},
          {"#b", "old is now known as new"},
          {"#c", "old is now known as new"}}},
        {event(MemberJoinedEvent{"#c", member("bob", "u", "h.example")}),
         {{"#c", "\u2192 bob (u@h.example) has joined #c"}}},
        {event(MemberJoinedEvent{"#c", member("bob", "", "h")}),
         {{"#c", "\u2192 bob has joined #c"}}},
        {event(MemberJoinedEvent{"#c", member("bob", "u", "")}),
         {{"#c", "\u2192 bob has joined #c"}}},
        {event(MemberJoinedEvent{"#elsewhere", member("bob")}),
         {{"#elsewhere", "\u2192 bob has joined #elsewhere"}}},
        {event(MemberLeftEvent{"#c", "bob", ""}), {{"#c", "\u2190 bob has left #c"}}},
        {event(MemberLeftEvent{"#c", "bob", "bye"}), {{"#c", "\u2190 bob has left #c (bye)"}}},
        {event(MemberKickedEvent{"#c", "bob", "op", ""}), {{"#c", "\u2190 bob was kicked by op"}}},
        {event(MemberKickedEvent{"#c", "bob", "op", "flood"}),
         {{"#c", "\u2190 bob was kicked by op (flood)"}}},
        {event(MemberQuitEvent{"Bob", "", {}}),
         {{"#a", "\u2190 Bob has quit"}, {"#b", "\u2190 Bob has quit"}}},
        {event(MemberQuitEvent{"Bob", "Ping timeout", {}}),
         {{"#a", "\u2190 Bob has quit (Ping timeout)"},
          {"#b", "\u2190 Bob has quit (Ping timeout)"}}},
        // The session's list adds channels the state holds, never others.
        {event(MemberQuitEvent{"zed", "", {"#C", "#gone"}}), {{"#c", "\u2190 zed has quit"}}},
        {event(MemberQuitEvent{"zed", "", {}}), {}},
        {event(KickedEvent{"#c", "op", "spam"}),
         {{"#c", "\u2190 You were kicked from #c by op (spam)"}}},
        {event(KickedEvent{"#c", "op", ""}), {{"#c", "\u2190 You were kicked from #c by op"}}},
        {event(ChannelModeEvent{"#zz", "op", "+o bob"}), {{"#zz", "op sets mode +o bob"}}},
        {event(MemberRenamedEvent{"N[1]", "n2", {}}), {{"#a", "N[1] is now known as n2"}}},
        {event(MemberRenamedEvent{"zed", "z", {"#b"}}), {{"#b", "zed is now known as z"}}},
        {event(ReconnectingEvent{std::string(kPing), 2, 4}),
         {{"*", "Connection lost (" + std::string(kPing) + "); reconnecting in 4 s, attempt 2."}}},
        {event(ReconnectingEvent{"", 1, 0}),
         {{"*", "Connection lost; reconnecting in 0 s, attempt 1."}}},
        {event(DisconnectedEvent{"Disconnected."}), {{"*", "Disconnected."}}},
        {event(DisconnectedEvent{""}), {{"*", "Disconnected."}}},
        {event(DisconnectedEvent{"The connection ended."}),
         {{"*", "Disconnected (The connection ended.)."}}},
    };
    const CoreState state = three_channels();
    for (const auto& c : cases) {
        EXPECT_EQ(build_system_lines(state, c.event), c.lines) << event_type_name(c.event);
    }
}

TEST(SystemLines, OwnNicknameChangeOutsideChannelsWritesNothing) {
    const CoreState state = make_core_state(initial_session_state("old", Casemapping::Rfc1459));
    EXPECT_TRUE(build_system_lines(state, event(NicknameChangedEvent{"new"})).empty());
}

TEST(SystemLines, OtherKindsWriteNothing) {
    const std::vector<SessionEvent> events{
        event(ConnectedEvent{}),
        event(ConnectionLostEvent{"x"}),
        event(MessageEvent{"bob", "#a", "hi", {}, {}, false}),
        event(NoticeEvent{"bob", "hi", {}, {}, false}),
        event(JoinedEvent{"#a"}),
        event(LeftEvent{"#a"}),
        event(MembersEvent{"#a", {}}),
        event(TopicEvent{"#a", "t"}),
        event(MemberModeEvent{"#a", "bob", U'o', true}),
        event(BouncerNetworksEvent{{}}),
        event(BouncerNetworkChangedEvent{{"1", {}}}),
        event(BouncerNetworkRemovedEvent{"1"}),
        event(BouncerBoundEvent{"1"}),
        event(BouncerAnswerEvent{"ADDNETWORK", "1", {}}),
    };
    const CoreState state = three_channels();
    for (const auto& e : events) {
        EXPECT_TRUE(build_system_lines(state, e).empty()) << event_type_name(e);
    }
}

TEST(SystemLines, SystemMessageEventIsAPlainNoteFromTheServerBuffer) {
    EXPECT_EQ(system_message_event("#c", "x"),
              event(MessageEvent{"*", "#c", "x", std::nullopt, std::nullopt, false}));
}

}  // namespace
}  // namespace vorn
