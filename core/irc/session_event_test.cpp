// The "type" word of every event kind, in declared order, and the typing
// words. These texts are the wire names the journal, the written forms and
// the interface agree on, so they are copied here rather than derived.
#include "core/irc/session_event.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorn {
namespace {

// One row pairs a default-built event with its expected word. The test reads the event twice, once
// for the index of its payload and once for its name.
struct KindCase {
    SessionEvent event;
    std::string_view type;
};

// A row's position is data too: row i must hold the kind whose payload index is i, so
// ConnectedEvent is 0 and MessageEvent is 6. A new kind therefore goes in at its declared place
// and not at the end, or the rows after that place fail the index check.
const KindCase kKinds[] = {
    {{ConnectedEvent{}}, "connected"},
    {{ClientCertificateTls12Event{}}, "clientCertificateTls12"},
    {{UntrustedCertificateEvent{}}, "untrustedCertificate"},
    {{CasemappingEvent{}}, "casemapping"},
    {{NicknameChangedEvent{}}, "nicknameChanged"},
    {{NicknameFailedEvent{}}, "nicknameFailed"},
    {{MessageEvent{}}, "message"},
    {{NoticeEvent{}}, "notice"},
    {{JoinedEvent{}}, "joined"},
    {{JoinFailedEvent{}}, "joinFailed"},
    {{PartFailedEvent{}}, "partFailed"},
    {{LeftEvent{}}, "left"},
    {{MembersEvent{}}, "members"},
    {{MemberJoinedEvent{}}, "memberJoined"},
    {{MemberUpdatesEvent{}}, "memberUpdates"},
    {{MemberLeftEvent{}}, "memberLeft"},
    {{MemberKickedEvent{}}, "memberKicked"},
    {{MemberQuitEvent{}}, "memberQuit"},
    {{KickedEvent{}}, "kicked"},
    {{ChannelModeEvent{}}, "channelMode"},
    {{MemberRenamedEvent{}}, "memberRenamed"},
    {{MemberModeEvent{}}, "memberMode"},
    {{SupportEvent{}}, "support"},
    {{ChannelModesEvent{}}, "channelModes"},
    {{ModeListEvent{}}, "modeList"},
    {{ModeListChangedEvent{}}, "modeListChanged"},
    {{ServerVersionEvent{}}, "serverVersion"},
    {{OperEvent{}}, "oper"},
    {{WhoisEvent{}}, "whois"},
    {{TopicEvent{}}, "topic"},
    {{RedactedEvent{}}, "redacted"},
    {{TypingEvent{}}, "typing"},
    {{ReadMarkerEvent{}}, "readMarker"},
    {{BouncerNetworksEvent{}}, "bouncerNetworks"},
    {{BouncerNetworkChangedEvent{}}, "bouncerNetworkChanged"},
    {{BouncerNetworkRemovedEvent{}}, "bouncerNetworkRemoved"},
    {{BouncerBoundEvent{}}, "bouncerBound"},
    {{BouncerAnswerEvent{}}, "bouncerAnswer"},
    {{ServerErrorEvent{}}, "serverError"},
    {{ConnectionLostEvent{}}, "connectionLost"},
    {{ReconnectingEvent{}}, "reconnecting"},
    {{DisconnectedEvent{}}, "disconnected"},
};

TEST(SessionEventTest, EveryKindInDeclaredOrderWithItsTypeWord) {
    // The count is asserted first, so a kind added without a row stops the test here. The loop
    // runs over the table alone and could not notice a missing last row.
    ASSERT_EQ(std::size(kKinds), kSessionEventKinds);
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        SCOPED_TRACE(kKinds[i].type);
        // The index and the word are checked separately. If the message and notice rows changed
        // places, both words would still match their events, but the indexes would read 7 and 6
        // where 6 and 7 are expected.
        EXPECT_EQ(kKinds[i].event.payload.index(), i);
        EXPECT_EQ(event_type_name(kKinds[i].event), kKinds[i].type);
    }
}

// The words are spelled out as literals, so renaming an enumerator cannot change the expected text
// along with it.
TEST(SessionEventTest, TypingWords) {
    EXPECT_EQ(to_text(Typing::Active), "active");
    EXPECT_EQ(to_text(Typing::Paused), "paused");
    EXPECT_EQ(to_text(Typing::Done), "done");
}

}  // namespace
}  // namespace vorn
