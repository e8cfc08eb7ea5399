// Registration against real servers started by the peer fixtures: InspIRCd
// with Anope services (capabilities, SASL PLAIN for an account registered
// here, SASL EXTERNAL refused without a certificate, a nickname in use),
// ngircd (a server with almost no capabilities) and ircd-irc2 (which ignores
// CAP and welcomes first). After registration the same line reader serves the
// rest of the conversation, so the welcome is read from it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/net/registration.hpp"
#include "tests/support/live_connection.hpp"
#include "tests/support/peer_env.hpp"

namespace vorn::test {
namespace {

using Kind = RegistrationError::Kind;

// Builds the starting context the tests share. It leaves backup_nicknames empty, so a nickname in
// use ends the registration unless a test adds a backup itself.
RegistrationContext context_for(const std::string& nickname) {
    RegistrationContext context;
    context.nickname = nickname;
    context.insecure = true;
    return context;
}

// ASSERT_TRUE returns from this helper alone, before the outcome is dereferenced; the calling test
// goes on to its next line even after a failure here.
void expect_registered(const RegistrationOutcome& outcome, const Registered& expected) {
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, expected);
}

// Compares the failure itself and then the text made from it, so both the value and its wording
// are covered.
void expect_failure(const RegistrationOutcome& outcome, const RegistrationFailure& expected) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), expected) << outcome.error();
    EXPECT_EQ(registration_failure_text(outcome.error()), registration_failure_text(expected));
}

// The spaces on both sides make the nickname match whole: for "cap1" the line ":srv 001 cap1
// :Welcome" matches and ":srv 001 cap12 :Welcome" does not.
bool welcomes(const std::string& line, const std::string& nickname) {
    return line.find(" 001 " + nickname + " ") != std::string::npos;
}

TEST(InspircdRegistration, TakesTheOfferedCapabilitiesInTheServersOrder) {
    auto env = required_peer_env("inspircd");
    LiveConnection connection(env.port("INSPIRCD_PORT"));
    // A nickname that another connection to this server still holds is refused, as the next test
    // shows, so the tests ask for fresh ones.
    const std::string nick = unique_nick("cap");
    RegistrationContext context = context_for(nick);
    // A default Registered carries no welcome, so this also states that registration ended before
    // the 001 line and left it in the stream for read_until below.
    expect_registered(connection.register_as(context), Registered{});
    // Everything vorn understands of this server's listing, never its
    // inspircd.org/poison, and no SASL without a SASL choice.
    EXPECT_EQ(
        context.capabilities,
        (std::vector<std::string>{"account-notify", "away-notify", "batch", "chghost",
                                  "echo-message", "extended-join", "message-tags", "multi-prefix",
                                  "server-time", "setname", "userhost-in-names"}));
    // register_as writes what it learned into the context it was given, so these fields are read
    // after it returns.
    EXPECT_EQ(context.sts, std::nullopt);
    EXPECT_EQ(context.multiline, std::nullopt);
    EXPECT_PRED2(welcomes, connection.read_until("001"), nick);
}

TEST(InspircdRegistration, TakesABackupWhenTheNicknameIsInUse) {
    auto env = required_peer_env("inspircd");
    const std::string nick = unique_nick("taken");
    LiveConnection holder(env.port("INSPIRCD_PORT"));
    RegistrationContext first = context_for(nick);
    expect_registered(holder.register_as(first), Registered{});
    // Waiting for the holder's welcome fixes the order: the nickname is taken before the second
    // connection asks for it.
    ASSERT_PRED2(welcomes, holder.read_until("001"), nick);

    LiveConnection second(env.port("INSPIRCD_PORT"));
    RegistrationContext context = context_for(nick);
    // The refused nickname gives way to the first backup, which is removed from the list: one
    // entry before, none after, and the welcome names the nickname with the underscore.
    context.backup_nicknames = {nick + "_"};
    expect_registered(second.register_as(context), Registered{});
    EXPECT_TRUE(context.backup_nicknames.empty());
    EXPECT_PRED2(welcomes, second.read_until("001"), nick + "_");

    LiveConnection third(env.port("INSPIRCD_PORT"));
    // Without a backup the same refusal is final. The holder is still in scope here and keeps the
    // nickname in use.
    RegistrationContext none_left = context_for(nick);
    expect_failure(third.register_as(none_left), RegistrationError::of(Kind::NicknameRejected));
}

TEST(InspircdRegistration, SaslWithAnAccountRegisteredWithNickServ) {
    auto env = required_peer_env("inspircd");
    const std::uint16_t port = env.port("INSPIRCD_PORT");
    const std::string account = unique_nick("acct");
    const std::string password = fresh_password();
    {
        LiveConnection owner(port);
        // NickServ registers the nickname its sender is using, so the account name has to be the
        // nickname of this connection.
        RegistrationContext context = context_for(account);
        expect_registered(owner.register_as(context), Registered{});
        ASSERT_PRED2(welcomes, owner.read_until("001"), account);
        owner.send("PRIVMSG NickServ :REGISTER " + password + "\r\n");
        // The second argument narrows the wait to a notice from NickServ, so a notice from the
        // server itself does not end it.
        const std::string answer = owner.read_until("NOTICE", "NickServ!");
        EXPECT_NE(answer.find("registered"), std::string::npos) << answer;
        owner.send("QUIT\r\n");
    }

    LiveConnection signed_in(port);
    // The nickname differs from the account, so the sign-in rests on the SASL choice and not on
    // the name in use.
    const std::string nick = unique_nick("sasl");
    RegistrationContext context = context_for(nick);
    expect_registered(signed_in.register_as(context, SaslPlain{account, SecretBuffer(password)}),
                      Registered{});
    EXPECT_FALSE(context.capabilities.empty());
    EXPECT_PRED2(welcomes, signed_in.read_until("001"), nick);

    LiveConnection wrong(port);
    RegistrationContext wrong_context = context_for(unique_nick("wrong"));
    // The account exists and the prefix makes the password differ, so Rejected is the server's
    // answer to the credentials themselves.
    expect_failure(
        wrong.register_as(wrong_context, SaslPlain{account, SecretBuffer("not-" + password)}),
        RegistrationError::of(Kind::Rejected));

    // EXTERNAL over a connection without a client certificate.
    LiveConnection external(port);
    RegistrationContext external_context = context_for(unique_nick("ext"));
    // A refused EXTERNAL has its own kind, apart from a wrong password (Rejected) and from a
    // server that does not offer the mechanism (unavailable).
    expect_failure(external.register_as(external_context, SaslExternal{}),
                   RegistrationError::of(Kind::ExternalRejected));
}

TEST(NgircdRegistration, RegistersWithItsOneCapability) {
    auto env = required_peer_env("ngircd");
    LiveConnection connection(env.port("NGIRCD_PORT"));
    const std::string nick = unique_nick("ng");
    RegistrationContext context = context_for(nick);
    expect_registered(connection.register_as(context), Registered{});
    EXPECT_EQ(context.capabilities, std::vector<std::string>{"multi-prefix"});
    EXPECT_PRED2(welcomes, connection.read_until("001"), nick);

    LiveConnection sasl(env.port("NGIRCD_PORT"));
    RegistrationContext sasl_context = context_for(unique_nick("ns"));
    // The account need not exist: this server lists no SASL, so the attempt ends before the
    // credentials matter and the error names the mechanism.
    expect_failure(sasl.register_as(sasl_context, SaslPlain{"someone", SecretBuffer("secret")}),
                   RegistrationError::unavailable("PLAIN"));
}

TEST(IrcdIrc2Registration, WelcomesBeforeAnyCapabilityListing) {
    auto env = required_peer_env("ircd_irc2");
    LiveConnection connection(env.port("IRCD_IRC2_PORT"));
    const std::string nick = unique_nick("old");
    RegistrationContext context = context_for(nick);
    // Checked by hand because the welcome was already consumed during registration. It is found in
    // the outcome, and waiting for a 001 line on the connection would be waiting for one that has
    // gone by.
    const RegistrationOutcome outcome = connection.register_as(context);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->welcome);
    ASSERT_FALSE(outcome->welcome->empty());
    // The first parameter of a numeric reply is the client's own nickname; the check above keeps
    // front() off an empty list.
    EXPECT_EQ(outcome->welcome->front(), nick);
    EXPECT_TRUE(context.capabilities.empty());

    LiveConnection sasl(env.port("IRCD_IRC2_PORT"));
    RegistrationContext sasl_context = context_for(unique_nick("os"));
    // Being welcomed does not count as success when SASL was asked for: with no listing to offer
    // the mechanism, the result is a failure.
    expect_failure(sasl.register_as(sasl_context, SaslExternal{}),
                   RegistrationError::unavailable("EXTERNAL"));
}

}  // namespace
}  // namespace vorn::test
