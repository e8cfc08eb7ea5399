// Golden texts of the state snapshot and the subscription reply.
#include "app/forms/session_state_json.hpp"

#include <gtest/gtest.h>

#include "app/forms/enumeration_json.hpp"
#include "core/json/parser.hpp"
#include "tests/support/golden_texts.hpp"

namespace vorn {
namespace {

// The text of a state straight from initial_session_state with nickname "me". Both subscription
// replies further down splice it in, so a changed default or member order shows up in three
// expected texts. Unset optional values read null here, while an unknown server version is an
// empty string.
constexpr std::string_view kFreshState =
    R"({"status":"connecting","generation":1,"nickname":"me","joined":[],"channels":[],"casemapping":"rfc1459","prefixes":[{"mode":"q","prefix":"~"},{"mode":"a","prefix":"&"},{"mode":"o","prefix":"@"},{"mode":"h","prefix":"%"},{"mode":"v","prefix":"+"}],"mute":null,"modeSupport":{"lists":"beI","argumentAlways":"k","argumentWhenSet":"l","flags":"imnpst","perLine":3},"oper":false,"serverVersion":"","reason":null,"clientCertificateTls12":false,"untrustedCertificate":null,"bouncerNetworks":null,"nicknameRefusal":null})";

// Gives the nullable members a value and moves the flags off their defaults, so that the test sees
// the other branch of the writers. mode_support is left as initial_session_state made it, which is
// why modeSupport reads the same in both golden texts.
SessionState busy_state() {
    SessionState state = initial_session_state("me", Casemapping::Ascii);
    state.status = SessionStatus::Reconnecting;
    state.generation = 3;
    state.joined = {"#c"};
    // The records are filled by position, so their field order in the headers matters: the member
    // reads nickname, modes, user, host, away, bot, account. A mode without an argument carries an
    // empty string, which is written as "argument":"" and not as null.
    state.channels = {ChannelState{"#c",
                                   "topic",
                                   {Member{"me", "o", "u", "h", false, false, ""}},
                                   {ChannelMode{U'n', ""}, ChannelMode{U'l', "10"}}}};
    state.prefixes = {PrefixMode{U'o', U'@'}};
    // A mute mode with an empty mask is still a value: the text has an object with "mask":"",
    // unlike the null of a server without one.
    state.mute = MuteMode{U'q', ""};
    state.oper = true;
    state.server_version = "v1";
    state.reason = "reset";
    state.client_certificate_tls12 = true;
    state.untrusted_certificate = UntrustedCertificate{"AA", "expired"};
    // The first network lists name before host, but the expected text has host before name: the
    // order written is that of the keys, not of this list. The second has no attributes and must
    // give an empty object, not null.
    state.bouncer_networks = {
        BouncerNetwork{"42", {{"name", "Libera Chat"}, {"host", "irc.libera.test"}}},
        BouncerNetwork{"7", {}}};
    state.nickname_refusal = NicknameRefusal{"me", "That nickname is already in use."};
    return state;
}

constexpr std::string_view kBusyState =
    R"({"status":"reconnecting","generation":3,"nickname":"me","joined":["#c"],"channels":[{"name":"#c","topic":"topic","members":[{"nickname":"me","modes":"o","user":"u","host":"h","away":false,"bot":false,"account":""}],"modes":[{"mode":"n","argument":""},{"mode":"l","argument":"10"}]}],"casemapping":"ascii","prefixes":[{"mode":"o","prefix":"@"}],"mute":{"mode":"q","mask":""},"modeSupport":{"lists":"beI","argumentAlways":"k","argumentWhenSet":"l","flags":"imnpst","perLine":3},"oper":true,"serverVersion":"v1","reason":"reset","clientCertificateTls12":true,"untrustedCertificate":{"fingerprint":"AA","reason":"expired"},"bouncerNetworks":[{"netid":"42","attributes":{"host":"irc.libera.test","name":"Libera Chat"}},{"netid":"7","attributes":{}}],"nicknameRefusal":{"nickname":"me","reason":"That nickname is already in use."}})";

TEST(SessionStateJson, GoldenTextOfStates) {
    const struct {
        std::string name;
        SessionState state;
        std::string_view expected;
    } cases[] = {
        {"state_fresh", initial_session_state("me", Casemapping::Rfc1459), kFreshState},
        {"state_busy", busy_state(), kBusyState},
    };
    for (const auto& c : cases) {
        // A new writer for each case keeps the text of one state out of the next.
        json::Writer writer;
        serialize_session_state(c.state, writer);
        test::expect_golden(c.name, writer.take(), c.expected);
    }
}

// One reply is checked twice, first with nothing missed and then with `missed` filled in. The
// subscription number 5 and the snapshot at revision 9 stay the same, so the two texts differ in
// the last member alone.
TEST(SessionStateJson, GoldenTextOfSubscribeReplies) {
    ServerSubscription reply{
        5, SessionSnapshot{9, initial_session_state("me", Casemapping::Rfc1459)}, std::nullopt};
    test::expect_golden("subscribe_reply", serialize_subscribe_reply(reply),
                        R"({"subscription":5,"snapshot":{"revision":9,"state":)" +
                            std::string(kFreshState) + R"(},"missed":null})");
    // An event that was not stored: its empty id becomes "storedId":null. The three flags after it
    // are storageFailed, mentioned and monitored, and the envelope's last, empty member has no
    // counterpart in the expected text.
    EventEnvelope read{
        10, StoredEvent{SessionEvent{ReadMarkerEvent{"#c", 1002}}, {}, false, false, false}, {}};
    // The two lines take opposite values where they can: the first has a stored id and a msgid,
    // the second has neither and a failed storage. The five flags that end a line are own, direct,
    // mentioned, monitored and replayed. In the buffers, a start of 40 is written as a number and
    // an empty one as null. The closing 3 and 1 are dropped and unnotified.
    reply.missed = MissedLines{
        {MissedLine{8, 42, false, "bob", "bob", "hi", 1000, "m1", false, true, false, false, true},
         MissedLine{9, {}, true, "#c", "me", "mine", 1001, {}, true, false, false, false, false}},
        {read},
        {MissedBuffer{"#d", true, false, 40}, MissedBuffer{"dave", true, true, {}}},
        3,
        1};
    test::expect_golden(
        "subscribe_reply_after_overflow", serialize_subscribe_reply(reply),
        R"({"subscription":5,"snapshot":{"revision":9,"state":)" + std::string(kFreshState) +
            R"(},"missed":{"lines":[)"
            R"({"revision":8,"storedId":42,"storageFailed":false,"buffer":"bob","sender":"bob",)"
            R"("text":"hi","time":1000,"msgid":"m1","own":false,"direct":true,"mentioned":false,)"
            R"("monitored":false,"replayed":true},)"
            R"({"revision":9,"storedId":null,"storageFailed":true,"buffer":"#c","sender":"me",)"
            R"("text":"mine","time":1001,"msgid":null,"own":true,"direct":false,"mentioned":false,)"
            R"("monitored":false,"replayed":false}],"events":[)"
            R"({"revision":10,"event":{"type":"readMarker","target":"#c","time":1002},)"
            R"("storedId":null,"storageFailed":false,"mentioned":false,"monitored":false}],)"
            R"("buffers":[{"buffer":"#d","unread":true,"mentioned":false,"start":40},)"
            R"({"buffer":"dave","unread":true,"mentioned":true,"start":null}],)"
            R"("dropped":3,"unnotified":1}})");
    test::expect_golden("subscribe_reply_without_session", serialize_subscribe_reply(std::nullopt),
                        "null");
}

TEST(SessionStateJson, EnumerationWords) {
    // The type of the argument picks the write_json overload, so one lambda serves the different
    // enumerations. The words expected include their JSON quotes.
    const auto word = [](auto value) {
        json::Writer writer;
        write_json(writer, value);
        return writer.take();
    };
    EXPECT_EQ(word(SessionStatus::Disconnected), R"("disconnected")");
    EXPECT_EQ(word(Casemapping::Rfc1459Strict), R"("rfc1459-strict")");
    EXPECT_EQ(word(ChannelListState::Receiving), R"("receiving")");
    EXPECT_EQ(word(Typing::Done), R"("done")");
    // ProxyKind goes through write_proxy_kind instead of write_json, so the lambda above does not
    // serve it.
    json::Writer writer;
    write_proxy_kind(writer, ProxyKind::Socks5);
    EXPECT_EQ(writer.take(), R"("socks5")");
}

// A typing argument is either the bare word or an object whose single key is the word and whose
// value is null. The words are case-sensitive, and an object with two keys fails with the same
// message as an empty one. `error` is compared only in the cases without an expected value.
TEST(SessionStateJson, TypingArguments) {
    const struct {
        std::string text;
        std::optional<Typing> expected;
        std::string error;
    } cases[] = {
        {R"("active")", Typing::Active, ""},
        {R"({"done":null})", Typing::Done, ""},
        {R"("Active")", {}, "unknown variant `Active`, expected one of `active`, `paused`, `done`"},
        {R"({"paused":1})", {}, "invalid type: integer `1`, expected unit"},
        {R"({"paused":null,"done":null})",
         {},
         "invalid value: map, expected map with a single key"},
        {R"({})", {}, "invalid value: map, expected map with a single key"},
        {"2", {}, "invalid type: integer `2`, expected string or map"},
    };
    for (const auto& c : cases) {
        const auto value = json::parse(c.text);
        // The text itself must be valid JSON, even in the failing cases; what they test is the
        // reading of the parsed value. Stopping here also keeps *value from being read when there
        // is none.
        ASSERT_TRUE(value) << c.text;
        const auto read = parse_typing_argument(*value);
        if (c.expected) {
            ASSERT_TRUE(read) << c.text;
            EXPECT_EQ(*read, *c.expected);
        } else {
            // The assertion ends the test if the argument was accepted, since error() on the next
            // line needs a failed result.
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().detail, c.error);
        }
    }
}

}  // namespace
}  // namespace vorn
