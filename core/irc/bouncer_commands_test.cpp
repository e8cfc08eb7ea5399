/*
 * Exercises the building of bouncer requests from the attribute text up to the finished line. Most
 * tests start from the settings of net1, change a field or two and compare the result as one
 * string, in which a refusal appears as "error: " and its sentence. Successes and refusals
 * therefore share the same kind of comparison, and a wrong sentence fails as surely as a missing
 * refusal. The length tests compute their input from a known prefix, so they land exactly on the
 * limit or just past it.
 */
#include "core/irc/bouncer_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorn {
namespace {

// The sentences are spelled out again here instead of being shared with the code under test, so a
// change of wording shows up as a failure.
constexpr std::string_view kNameSentence = "Enter a network name on one line.";
constexpr std::string_view kHostSentence = "Enter the network's host name.";
constexpr std::string_view kPortSentence = "Enter a port from 1 to 65535.";
constexpr std::string_view kNicknameSentence = "Enter one valid nickname.";
constexpr std::string_view kUsernameSentence = "Enter a username without spaces.";
constexpr std::string_view kRealnameSentence = "Enter the real name on one line.";
constexpr std::string_view kTlsSentence =
    "A network password requires a secure TLS connection to the bouncer.";
constexpr std::string_view kTooLongSentence =
    "These network settings are too long for one request. Shorten the name, host, real name or "
    "password.";
constexpr std::string_view kUnknownNetwork = "Unknown bouncer network.";

// The smallest settings that pass every check. The spaces around the name are deliberate: each
// expected "name=Net1" also shows that the name is trimmed before it is written.
NetworkSettings net1() {
    NetworkSettings settings;
    settings.name = "  Net1  ";
    settings.host = "host1";
    settings.tls = true;
    return settings;
}

// Flattens success and refusal into one string. The defaults use TLS, so tests that pass a
// password do not meet the transport check unless they ask for Plain.
std::string attributes_or_error(const NetworkSettings& settings,
                                std::optional<std::string_view> password = std::nullopt,
                                BouncerTransport transport = BouncerTransport::Tls,
                                EmptyValues empty = EmptyValues::Omit) {
    auto text = network_attributes(settings, password, transport, empty);
    return text ? std::string(text->view()) : "error: " + text.error().message;
}

std::string error(std::string_view sentence) {
    return "error: " + std::string(sentence);
}

TEST(NetworkAttributes, BuildsEscapedPairsInOrder) {
    // Covers the three escaped characters in two fields, a switched-off tls and a realname without
    // the nickname and username that would precede it.
    NetworkSettings escaped = net1();
    escaped.name = "My net;1";
    escaped.tls = false;
    escaped.realname = "a\\b";

    NetworkSettings full = net1();
    full.port = 6697;
    full.nickname = "nick";
    full.username = "user";
    full.realname = "Real Name";

    EXPECT_EQ(attributes_or_error(net1()), "name=Net1;host=host1;tls=1");
    // Include writes the three optional fields although none is set, but still no port or
    // password: those depend on whether a value was given.
    EXPECT_EQ(
        attributes_or_error(net1(), std::nullopt, BouncerTransport::Tls, EmptyValues::Include),
        "name=Net1;host=host1;tls=1;nickname=;username=;realname=");
    EXPECT_EQ(attributes_or_error(escaped), "name=My\\snet\\:1;host=host1;tls=0;realname=a\\\\b");
    // With every field set, this pins the full order. The password "p w;\x" shows all three
    // escapes at once and becomes "p\sw\:\\x".
    EXPECT_EQ(attributes_or_error(full, "p w;\\x"),
              "name=Net1;host=host1;port=6697;tls=1;nickname=nick;username=user;"
              "realname=Real\\sName;pass=p\\sw\\:\\\\x");
    // An empty password is still a given one and yields "pass=", unlike nullopt, which writes
    // nothing.
    EXPECT_EQ(attributes_or_error(net1(), ""), "name=Net1;host=host1;tls=1;pass=");
    // A host that is one token may still hold characters that need escaping.
    NetworkSettings odd_host = net1();
    // ";" and a backslash pass the single-token check, so the host has to be escaped like any
    // other value or it would split into a second pair.
    odd_host.host = "h;\\";
    EXPECT_EQ(attributes_or_error(odd_host), "name=Net1;host=h\\:\\\\;tls=1");
}

// Most cases break one field. The last three break two at once and expect the sentence of the
// earlier check, which fixes the order. The NUL cases give std::string an explicit length of 3,
// since the literal would otherwise end at the NUL.
TEST(NetworkAttributes, RefusesTheFirstWrongFieldWithItsSentence) {
    using Change = std::function<void(NetworkSettings&)>;
    const struct {
        const char* what;
        Change change;
        std::string_view sentence;
    } cases[] = {
        {"empty name", [](auto& s) { s.name = ""; }, kNameSentence},
        {"blank name", [](auto& s) { s.name = " \t\u3000 "; }, kNameSentence},
        {"name with LF", [](auto& s) { s.name = "a\nb"; }, kNameSentence},
        {"name with CR", [](auto& s) { s.name = "a\rb"; }, kNameSentence},
        {"name with NUL", [](auto& s) { s.name = std::string("a\0b", 3); }, kNameSentence},
        {"201-byte name", [](auto& s) { s.name = std::string(201, 'n'); }, kNameSentence},
        {"name over 200 before trimming",
         [](auto& s) { s.name = " " + std::string(199, 'n') + " "; }, kNameSentence},
        {"empty host", [](auto& s) { s.host = ""; }, kHostSentence},
        {"host with space", [](auto& s) { s.host = "a b"; }, kHostSentence},
        {"host with control", [](auto& s) { s.host = "a\x01"; }, kHostSentence},
        {"256-byte host", [](auto& s) { s.host = std::string(256, 'h'); }, kHostSentence},
        {"port 0", [](auto& s) { s.port = 0; }, kPortSentence},
        {"channel as nickname", [](auto& s) { s.nickname = "#nick"; }, kNicknameSentence},
        {"nickname with space", [](auto& s) { s.nickname = "a b"; }, kNicknameSentence},
        {"nickname with comma", [](auto& s) { s.nickname = "a,b"; }, kNicknameSentence},
        {"nickname with colon", [](auto& s) { s.nickname = ":a"; }, kNicknameSentence},
        {"username with space", [](auto& s) { s.username = "a b"; }, kUsernameSentence},
        {"username like a channel", [](auto& s) { s.username = "&u"; }, kUsernameSentence},
        {"realname with CR", [](auto& s) { s.realname = "a\rb"; }, kRealnameSentence},
        {"realname with LF", [](auto& s) { s.realname = "a\n"; }, kRealnameSentence},
        {"realname with NUL", [](auto& s) { s.realname = std::string("a\0b", 3); },
         kRealnameSentence},
        {"201-byte realname", [](auto& s) { s.realname = std::string(201, 'r'); },
         kRealnameSentence},
        {"name before host", [](auto& s) { s.name = "\n", s.host = ""; }, kNameSentence},
        {"host before port", [](auto& s) { s.host = "", s.port = 0; }, kHostSentence},
        {"nickname before username", [](auto& s) { s.nickname = "a b", s.username = "a b"; },
         kNicknameSentence},
    };
    for (const auto& c : cases) {
        // Starts afresh each round, so one broken field cannot hide the next.
        NetworkSettings settings = net1();
        c.change(settings);
        EXPECT_EQ(attributes_or_error(settings), error(c.sentence)) << c.what;
    }
}

TEST(NetworkAttributes, AcceptsFieldsAtTheirLimits) {
    // One at a time: together they would pass the length of one request.
    using Change = std::function<void(NetworkSettings&)>;
    // The counterparts of the refusals: 200 bytes where 201 fail, 255 where 256 fail. The name of
    // 198 letters and two spaces is exactly 200 bytes untrimmed. "-user:" shows that a colon is
    // refused only at the start, and a zero-width space does not count as whitespace.
    const Change changes[] = {
        [](auto& s) { s.name = std::string(200, 'n'); },
        [](auto& s) { s.name = " " + std::string(198, 'n') + " "; },
        [](auto& s) { s.host = std::string(255, 'h'); },
        [](auto& s) { s.realname = std::string(200, 'r'); },
        [](auto& s) { s.realname = "tabs\tand spaces"; },
        [](auto& s) { s.nickname = "[nick]", s.username = "-user:"; },
        [](auto& s) { s.name = "net\u200b", s.nickname = "nick\u200b"; },
        [](auto& s) { s.port = 65535; },
    };
    for (const auto& change : changes) {
        NetworkSettings settings = net1();
        change(settings);
        // Plain transport is enough here because no password is given.
        const auto text =
            network_attributes(settings, std::nullopt, BouncerTransport::Plain, EmptyValues::Omit);
        EXPECT_TRUE(text) << (text ? "" : text.error().message);
    }
}

// The transport check looks at whether a password was given, so an empty one is refused over Plain
// too, while leaving it out makes Plain acceptable.
TEST(NetworkAttributes, PasswordNeedsTlsToTheBouncer) {
    EXPECT_EQ(attributes_or_error(net1(), "secret", BouncerTransport::Plain), error(kTlsSentence));
    EXPECT_EQ(attributes_or_error(net1(), "", BouncerTransport::Plain), error(kTlsSentence));
    // The network's own tls switch is not the bouncer connection.
    NetworkSettings plain_network = net1();
    plain_network.tls = false;
    EXPECT_EQ(attributes_or_error(plain_network, "secret", BouncerTransport::Tls),
              "name=Net1;host=host1;tls=0;pass=secret");
    // Every field check comes first.
    NetworkSettings broken = net1();
    broken.name = "a\nb";
    EXPECT_EQ(attributes_or_error(broken, "secret", BouncerTransport::Plain), error(kNameSentence));
    EXPECT_EQ(attributes_or_error(net1(), std::nullopt, BouncerTransport::Plain),
              "name=Net1;host=host1;tls=1");
}

TEST(NetworkAttributes, RefusesTextsOf423BytesOrMore) {
    // "name=Net1;host=host1;tls=1;pass=" is 32 bytes; each escaped space two.
    const std::string prefix = "name=Net1;host=host1;tls=1;pass=";
    // 422 - 32 leaves 390 bytes for the password, which fills the text exactly; one more "x" makes
    // 423 and is refused.
    const std::string fits(422 - prefix.size(), 'x');
    EXPECT_EQ(attributes_or_error(net1(), fits), prefix + fits);
    EXPECT_EQ(attributes_or_error(net1(), fits + "x"), error(kTooLongSentence));
    // 390 / 2 + 1 is 196 spaces. Unescaped they would fit easily, but as "\s" they take 392 bytes
    // and the text reaches 424, so the limit must be applied to the escaped form.
    const std::string spaces((422 - prefix.size()) / 2 + 1, ' ');
    EXPECT_EQ(attributes_or_error(net1(), spaces), error(kTooLongSentence));
}

// "a:b" passes while ":42" does not, because only a leading colon has a meaning in IRC. The
// no-break space in the last case shows that whitespace beyond ASCII is refused as well.
TEST(CheckNetid, AcceptsOneShortTokenNotStartingWithColon) {
    const struct {
        std::string netid;
        bool accepted;
    } cases[] = {
        {"42", true},
        {std::string(64, 'n'), true},
        {"a:b", true},
        {":42", false},
        {"4 2", false},
        {"", false},
        {std::string(65, 'n'), false},
        {"4\r2", false},
        {"4\u00a02", false},
    };
    for (const auto& c : cases) {
        const auto checked = check_netid(c.netid);
        if (c.accepted) {
            // ASSERT ends the test here, so the next line never reads the value of a failed
            // result.
            ASSERT_TRUE(checked) << c.netid;
            EXPECT_EQ(*checked, c.netid);
        } else {
            ASSERT_FALSE(checked) << c.netid;
            EXPECT_EQ(checked.error().message, kUnknownNetwork);
        }
    }
}

// The counterpart of attributes_or_error for finished lines.
std::string line_or_error(const Result<SecretBuffer>& line) {
    return line ? std::string(line->view()) : "error: " + line.error().message;
}

// The same settings give different lines: the addition leaves out the unset username and realname,
// while the change writes them empty. The addition also goes over Plain, which is allowed without
// a password.
TEST(BouncerNetworkLines, BuildsTheThreeRequests) {
    NetworkSettings settings = net1();
    settings.nickname = "me";
    EXPECT_EQ(line_or_error(add_network_line(settings, std::nullopt, BouncerTransport::Plain)),
              "BOUNCER ADDNETWORK name=Net1;host=host1;tls=1;nickname=me");
    EXPECT_EQ(line_or_error(change_network_line("42", settings, "pw", BouncerTransport::Tls)),
              "BOUNCER CHANGENETWORK 42 name=Net1;host=host1;tls=1;nickname=me;username=;"
              "realname=;pass=pw");
    EXPECT_EQ(line_or_error(delete_network_line("42")), "BOUNCER DELNETWORK 42");
}

TEST(BouncerNetworkLines, RefusesBadInput) {
    NetworkSettings broken = net1();
    broken.host = "";
    EXPECT_EQ(line_or_error(add_network_line(broken, std::nullopt, BouncerTransport::Tls)),
              error(kHostSentence));
    // The netid is checked before the settings.
    EXPECT_EQ(line_or_error(change_network_line(":42", broken, "pw", BouncerTransport::Plain)),
              error(kUnknownNetwork));
    EXPECT_EQ(line_or_error(change_network_line("42", broken, std::nullopt, BouncerTransport::Tls)),
              error(kHostSentence));
    EXPECT_EQ(line_or_error(delete_network_line("4 2")), error(kUnknownNetwork));
    EXPECT_EQ(line_or_error(delete_network_line("")), error(kUnknownNetwork));
}

// Uses the longest netid and fills the attributes to 422 bytes, with 62 in the prefix and 360 in
// the password. The line is then 22 + 64 + 1 + 422 = 509 bytes, one below the 510 that IRC leaves
// before CR LF. Raising either limit by more than one byte in total would break this.
TEST(BouncerNetworkLines, LongestChangeStillFitsOneIrcLine) {
    const std::string prefix = "name=Net1;host=host1;tls=1;nickname=;username=;realname=;pass=";
    const std::string password(422 - prefix.size(), 'x');
    const auto line =
        change_network_line(std::string(64, 'n'), net1(), password, BouncerTransport::Tls);
    ASSERT_TRUE(line);
    EXPECT_LE(line->size(), 510u);
}

}  // namespace
}  // namespace vorn
