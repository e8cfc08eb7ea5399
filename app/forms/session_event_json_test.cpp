// Golden texts of every event kind, the envelope and the poll reply.
#include "app/forms/session_event_json.hpp"

#include <gtest/gtest.h>

#include "tests/support/golden_texts.hpp"

namespace vorn {
namespace {

// Renders one event to its JSON text, the step that each case of the first test goes through. That
// test walks a table of payloads and expected texts, wraps each payload in a SessionEvent, and
// hands the written and the expected text to test::expect_golden under a case name. The second
// test goes one level up, to the envelope around an event and then to the three shapes of a poll
// reply. The expected texts are whole objects, so they also fix key order, spacing and the form of
// empty values.
std::string written(const SessionEvent& event) {
    // The writer is local, so no text carries over from one case to the next; take() hands out the
    // text once the event is complete.
    json::Writer writer;
    serialize_session_event(event, writer);
    return writer.take();
}

// The values stand in the order of Member's fields: nickname, modes, user, host, away, bot,
// account. The two flags differ, so exchanging away and bot would change the written text.
Member alice() {
    return Member{"alice", "o", "al", "host.example", true, false, "acct"};
}

// The text of alice(), kept beside it because a change to one needs the same change in the other.
// It is spliced into the members and memberJoined cases, where it becomes a std::string first so
// that it can be joined to the raw literals with +.
constexpr std::string_view kAlice =
    R"({"nickname":"alice","modes":"o","user":"al","host":"host.example","away":true,"bot":false,"account":"acct"})";

TEST(SessionEventJson, GoldenTextOfEveryKind) {
    // A kind may have several cases, for instance one with its optional values set and one
    // without, which then shows null. Two payloads hold more than their text does: the channel
    // lists of memberQuit and memberRenamed have no key in the expected object. The
    // bouncerNetworks case gives its attributes as state, name and expects name, state, since the
    // text follows the order of the names and not the order of insertion.
    const struct {
        // The event's type tag, with a suffix after an underscore where a kind has more than one
        // case, as in members and members_empty.
        std::string name;
        // Holds the bare payload and not a SessionEvent, so a row names just the event struct that
        // it is about.
        SessionEvent::Payload payload;
        std::string expected;
    } cases[] = {
        {"connected", ConnectedEvent{}, R"({"type":"connected"})"},
        {"clientCertificateTls12", ClientCertificateTls12Event{},
         R"({"type":"clientCertificateTls12"})"},
        {"untrustedCertificate", UntrustedCertificateEvent{"AB:CD", "self-signed"},
         R"({"type":"untrustedCertificate","fingerprint":"AB:CD","reason":"self-signed"})"},
        {"casemapping", CasemappingEvent{Casemapping::Rfc1459Strict},
         R"({"type":"casemapping","mapping":"rfc1459-strict"})"},
        {"nicknameChanged", NicknameChangedEvent{"bob"},
         R"({"type":"nicknameChanged","nickname":"bob"})"},
        {"nicknameFailed", NicknameFailedEvent{"bob", "in use"},
         R"({"type":"nicknameFailed","nickname":"bob","reason":"in use"})"},
        {"message", MessageEvent{"alice", "#c", "hi", 1700000000123, "m1", true},
         R"({"type":"message","sender":"alice","target":"#c","text":"hi","time":1700000000123,"msgid":"m1","replayed":true})"},
        {"message_without_time_or_msgid", MessageEvent{"alice", "#c", "hi", {}, {}, false},
         R"({"type":"message","sender":"alice","target":"#c","text":"hi","time":null,"msgid":null,"replayed":false})"},
        {"message_with_controls",
         MessageEvent{"a",
                      "#c",
                      "\x02"
                      "b\x03"
                      "4c\x0F\td\x7F\xC3\xA9\"\\",
                      -5,
                      {},
                      false},
         "{\"type\":\"message\",\"sender\":\"a\",\"target\":\"#c\",\"text\":\"\\u0002b\\u00034c"
         "\\u000f\\td\x7F\xC3\xA9\\\"\\\\\",\"time\":-5,\"msgid\":null,\"replayed\":false}"},
        {"notice", NoticeEvent{"srv", "note", 5, "n1", false},
         R"({"type":"notice","sender":"srv","text":"note","time":5,"msgid":"n1","replayed":false})"},
        {"joined", JoinedEvent{"#c"}, R"({"type":"joined","channel":"#c"})"},
        {"joinFailed", JoinFailedEvent{"#c", "banned"},
         R"({"type":"joinFailed","channel":"#c","reason":"banned"})"},
        {"partFailed", PartFailedEvent{"#c", "not on"},
         R"({"type":"partFailed","channel":"#c","reason":"not on"})"},
        {"left", LeftEvent{"#c"}, R"({"type":"left","channel":"#c"})"},
        {"members", MembersEvent{"#c", {alice()}},
         R"({"type":"members","channel":"#c","members":[)" + std::string(kAlice) + "]}"},
        {"members_empty", MembersEvent{"#c", {}},
         R"({"type":"members","channel":"#c","members":[]})"},
        {"memberJoined", MemberJoinedEvent{"#c", alice()},
         R"({"type":"memberJoined","channel":"#c","member":)" + std::string(kAlice) + "}"},
        {"memberUpdates",
         MemberUpdatesEvent{{MemberUpdate{"bob", "u", "h", false, true, "acc"},
                             MemberUpdate{"carol", {}, {}, true, {}, {}}}},
         R"({"type":"memberUpdates","updates":[{"nickname":"bob","user":"u","host":"h","away":false,"bot":true,"account":"acc"},{"nickname":"carol","user":null,"host":null,"away":true,"bot":null,"account":null}]})"},
        {"memberLeft", MemberLeftEvent{"#c", "bob", "bye"},
         R"({"type":"memberLeft","channel":"#c","nickname":"bob","reason":"bye"})"},
        {"memberKicked", MemberKickedEvent{"#c", "bob", "op", "out"},
         R"({"type":"memberKicked","channel":"#c","nickname":"bob","by":"op","reason":"out"})"},
        {"memberQuit", MemberQuitEvent{"bob", "gone", {"#c", "#d"}},
         R"({"type":"memberQuit","nickname":"bob","reason":"gone"})"},
        {"kicked", KickedEvent{"#c", "op", "out"},
         R"({"type":"kicked","channel":"#c","by":"op","reason":"out"})"},
        {"channelMode", ChannelModeEvent{"#c", "op", "+nt"},
         R"({"type":"channelMode","channel":"#c","nickname":"op","change":"+nt"})"},
        {"memberRenamed", MemberRenamedEvent{"bob", "rob", {"#c"}},
         R"({"type":"memberRenamed","nickname":"bob","newNickname":"rob"})"},
        {"memberMode", MemberModeEvent{"#c", "bob", U'o', true},
         R"({"type":"memberMode","channel":"#c","nickname":"bob","mode":"o","granted":true})"},
        {"memberMode_non_ascii", MemberModeEvent{"#c", "bob", U'\u00E9', false},
         "{\"type\":\"memberMode\",\"channel\":\"#c\",\"nickname\":\"bob\",\"mode\":\"\xC3\xA9\","
         "\"granted\":false}"},
        {"support",
         SupportEvent{{PrefixMode{U'o', U'@'}, PrefixMode{U'v', U'+'}},
                      MuteMode{U'b', "m:"},
                      ModeSupport{"beI", "k", "l", "imnpst", 4}},
         R"({"type":"support","prefixes":[{"mode":"o","prefix":"@"},{"mode":"v","prefix":"+"}],"mute":{"mode":"b","mask":"m:"},"modes":{"lists":"beI","argumentAlways":"k","argumentWhenSet":"l","flags":"imnpst","perLine":4}})"},
        {"support_without_mute", SupportEvent{{}, {}, ModeSupport{}},
         R"({"type":"support","prefixes":[],"mute":null,"modes":{"lists":"","argumentAlways":"","argumentWhenSet":"","flags":"","perLine":0}})"},
        {"channelModes", ChannelModesEvent{"#c", {ChannelMode{U'k', "key"}, ChannelMode{U'n', ""}}},
         R"({"type":"channelModes","channel":"#c","modes":[{"mode":"k","argument":"key"},{"mode":"n","argument":""}]})"},
        {"modeList",
         ModeListEvent{
             "#c", U'b', {ModeListEntry{"*!*@x", "op", 1700000000}, ModeListEntry{"y", "", {}}}},
         R"({"type":"modeList","channel":"#c","mode":"b","entries":[{"mask":"*!*@x","setBy":"op","setAt":1700000000},{"mask":"y","setBy":"","setAt":null}]})"},
        {"modeListChanged", ModeListChangedEvent{"#c", U'b', "*!*@x", true, "op"},
         R"({"type":"modeListChanged","channel":"#c","mode":"b","mask":"*!*@x","added":true,"by":"op"})"},
        {"serverVersion", ServerVersionEvent{"ircd-1.0"},
         R"({"type":"serverVersion","version":"ircd-1.0"})"},
        {"oper", OperEvent{true}, R"({"type":"oper","oper":true})"},
        // The params as the session gives them: after our own nickname.
        {"whois", WhoisEvent{"bob", 311, {"bob", "u", "h", "*", "Bob"}},
         R"({"type":"whois","nickname":"bob","code":311,"params":["bob","u","h","*","Bob"]})"},
        {"topic", TopicEvent{"#c", "hello"}, R"({"type":"topic","channel":"#c","topic":"hello"})"},
        {"redacted", RedactedEvent{"bob", "#c", "m1"},
         R"({"type":"redacted","sender":"bob","target":"#c","msgid":"m1"})"},
        {"typing", TypingEvent{"bob", "#c", Typing::Paused},
         R"({"type":"typing","sender":"bob","target":"#c","state":"paused"})"},
        {"readMarker", ReadMarkerEvent{"#c", 1700000000000},
         R"({"type":"readMarker","target":"#c","time":1700000000000})"},
        {"readMarker_without_time", ReadMarkerEvent{"#c", {}},
         R"({"type":"readMarker","target":"#c","time":null})"},
        {"bouncerNetworks",
         BouncerNetworksEvent{{BouncerNetwork{"1", {{"state", "connected"}, {"name", "Libera"}}},
                               BouncerNetwork{"2", {}}}},
         R"({"type":"bouncerNetworks","networks":[{"netid":"1","attributes":{"name":"Libera","state":"connected"}},{"netid":"2","attributes":{}}]})"},
        {"bouncerNetworkChanged", BouncerNetworkChangedEvent{BouncerNetwork{"3", {{"host", "h"}}}},
         R"({"type":"bouncerNetworkChanged","network":{"netid":"3","attributes":{"host":"h"}}})"},
        {"bouncerNetworkRemoved", BouncerNetworkRemovedEvent{"3"},
         R"({"type":"bouncerNetworkRemoved","netid":"3"})"},
        {"bouncerBound", BouncerBoundEvent{"3"}, R"({"type":"bouncerBound","netid":"3"})"},
        {"bouncerAnswer", BouncerAnswerEvent{"ADDNETWORK", "4", {}},
         R"({"type":"bouncerAnswer","request":"ADDNETWORK","netid":"4","error":null})"},
        {"bouncerAnswer_failed", BouncerAnswerEvent{"DELNETWORK", "4", "INVALID_NETID"},
         R"({"type":"bouncerAnswer","request":"DELNETWORK","netid":"4","error":"INVALID_NETID"})"},
        {"serverError", ServerErrorEvent{482, "#c", "You're not channel operator"},
         R"({"type":"serverError","code":482,"context":"#c","text":"You're not channel operator"})"},
        {"connectionLost", ConnectionLostEvent{"reset"},
         R"({"type":"connectionLost","reason":"reset"})"},
        {"reconnecting", ReconnectingEvent{"reset", 3, 8},
         R"({"type":"reconnecting","reason":"reset","attempt":3,"delaySeconds":8})"},
        {"disconnected", DisconnectedEvent{"Disconnected."},
         R"({"type":"disconnected","reason":"Disconnected."})"},
    };
    // Collects which alternatives of the payload variant the table has exercised. A set is used
    // because cases repeat a kind: the three message cases add a single index.
    std::set<std::size_t> kinds;
    for (const auto& c : cases) {
        // The table is const, so the payload is copied into the event.
        const SessionEvent event{c.payload};
        // The prefix keeps these names apart from the envelope_ and next_events_ names of the
        // other test; the case members_empty becomes event_members_empty.
        test::expect_golden("event_" + c.name, written(event), c.expected);
        // index() is the position of the held alternative in the variant, so it depends on the
        // payload's type and not on its values.
        kinds.insert(event.payload.index());
    }
    // Guards the table's completeness. A kind without a case leaves the set smaller than
    // kSessionEventKinds and fails here, even when every text above matched, so a new event kind
    // needs a row of its own.
    EXPECT_EQ(kinds.size(), kSessionEventKinds);
}

// Builds an envelope around a fixed message; only the revision varies, and it must agree with the
// number in the expected text.
EventEnvelope message_envelope(std::uint64_t revision) {
    // After the event come the stored id 42 and the flags for storage failure, mention and
    // monitoring. Only the middle flag is true, so a flag written under a neighbour's key would
    // show. The envelope's last member is left empty and has no key in the expected text.
    return EventEnvelope{revision,
                         StoredEvent{SessionEvent{MessageEvent{"a", "#c", "t", {}, {}, false}}, 42,
                                     false, true, false},
                         {}};
}

// Starts with an envelope written alone and then moves to whole replies, so a failure in the first
// check points at the envelope and not at the reply around it.
TEST(SessionEventJson, GoldenTextOfEnvelopesAndPollReplies) {
    // The counterpart of message_envelope: no stored id, which is expected as "storedId":null
    // rather than as a missing key, and three false flags that are still written out.
    const EventEnvelope connected{
        7, StoredEvent{SessionEvent{ConnectedEvent{}}, {}, false, false, false}, {}};
    json::Writer writer;
    serialize_event_envelope(connected, writer);
    test::expect_golden(
        "envelope_connected", writer.take(),
        R"({"revision":7,"event":{"type":"connected"},"storedId":null,"storageFailed":false,"mentioned":false,"monitored":false})");

    // The text of message_envelope(8). The mention flag and the id 42 reappear here beside the
    // nested event, on the same level as "revision", because the stored event's members are not
    // wrapped in an object of their own.
    const std::string message =
        R"({"revision":8,"event":{"type":"message","sender":"a","target":"#c","text":"t","time":null,"msgid":null,"replayed":false},"storedId":42,"storageFailed":false,"mentioned":true,"monitored":false})";
    // The outer braces choose the Events shape and the inner ones make a list of one envelope. The
    // expected reply holds the envelope's text unchanged inside the "events" array, behind the
    // "type" tag.
    test::expect_golden(
        "next_events_events",
        serialize_next_events(NextEvents{NextEvents::Events{{message_envelope(8)}}}),
        R"({"type":"events","events":[)" + message + "]}");
    // Resync and Closed carry no data, so the tag is the whole reply; there is no empty "events"
    // array for a reader to rely on.
    test::expect_golden("next_events_resync",
                        serialize_next_events(NextEvents{NextEvents::Resync{}}),
                        R"({"type":"resync"})");
    test::expect_golden("next_events_closed",
                        serialize_next_events(NextEvents{NextEvents::Closed{}}),
                        R"({"type":"closed"})");
}

}  // namespace
}  // namespace vorn
