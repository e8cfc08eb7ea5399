// Registration against real servers started by the peer fixtures: InspIRCd
// with Anope services (capabilities, SASL PLAIN for an account registered
// here, SASL EXTERNAL refused without a certificate, a nickname in use),
// ngircd (a server with almost no capabilities) and ircd-irc2 (which ignores
// CAP and welcomes first). After registration the same line reader serves the
// rest of the conversation, so the welcome is read from it.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/net/asio_byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/registration.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn::test {
namespace {

using asio::ip::tcp;
using Kind = RegistrationError::Kind;
using Outcome = std::optional<Result<Registered, RegistrationFailure>>;

PeerEnv peer(std::string_view name) {
    auto env = read_peer_env(name);
    if (!env) {
        throw FatalError(env.error().message);
    }
    return *std::move(env);
}

// A fresh name per run, so a rerun against a live fixture never collides.
std::string unique_name(std::string_view prefix) {
    std::random_device random;
    return std::string(prefix) + std::to_string(random() % 1000000);
}

// One connection to a real server, driven from the test thread.
class ServerConnection {
public:
    explicit ServerConnection(std::uint16_t port)
        : m_strand(m_runtime.make_strand()),
          m_stream(connect(m_strand, port)),
          m_lines(start_line_reader(m_stream)) {}
    ~ServerConnection() {
        run([](std::shared_ptr<ByteStream> stream) -> asio::awaitable<bool> {
            stream->close();
            co_return true;
        }(m_stream));
    }

    Outcome register_as(RegistrationContext& context, SaslMethod sasl = NoSasl{}) {
        return run(register_task(context, std::move(sasl)));
    }

    // The first line whose command is `command` and whose source begins with
    // `source` (at most 100 lines on).
    std::string read_until(const std::string& command, const std::string& source = "") {
        return run(read_until_task(command, source));
    }

    void send(const std::string& bytes) { run(send_task(bytes)); }

private:
    static std::shared_ptr<ByteStream> connect(Strand& strand, std::uint16_t port) {
        tcp::socket socket(strand);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        return make_byte_stream(std::move(socket));
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        return testing::run_to_end(m_strand, std::move(task));
    }

    asio::awaitable<Outcome> register_task(RegistrationContext& context, SaslMethod sasl) {
        co_return co_await perform_registration(std::nullopt, std::move(sasl), m_lines, *m_stream,
                                                context);
    }

    asio::awaitable<std::string> read_until_task(std::string command, std::string source) {
        for (int i = 0; i < 100; ++i) {
            LineItem item = co_await next_server_line(m_lines);
            if (!item) {
                co_return "end: " + std::string(stream_error_text(item.error()));
            }
            if (item->message.command == command && item->message.source.starts_with(source)) {
                co_return item->text;
            }
        }
        co_return "no " + command + " in 100 lines";
    }

    asio::awaitable<bool> send_task(std::string bytes) {
        co_return !co_await m_stream->write_all(asio::buffer(bytes));
    }

    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
    Strand m_strand;
    std::shared_ptr<ByteStream> m_stream;
    LineReceiver m_lines;
};

RegistrationContext context_for(const std::string& nickname) {
    RegistrationContext context;
    context.nickname = nickname;
    context.insecure = true;
    return context;
}

void expect_registered(const Outcome& outcome, const Registered& expected) {
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_EQ(**outcome, expected);
}

void expect_failure(const Outcome& outcome, const RegistrationFailure& expected) {
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error(), expected) << outcome->error();
    EXPECT_EQ(registration_failure_text(outcome->error()), registration_failure_text(expected));
}

bool welcomes(const std::string& line, const std::string& nickname) {
    return line.find(" 001 " + nickname + " ") != std::string::npos;
}

TEST(InspircdRegistration, TakesTheOfferedCapabilitiesInTheServersOrder) {
    auto env = peer("inspircd");
    ServerConnection connection(env.port("INSPIRCD_PORT"));
    const std::string nick = unique_name("cap");
    RegistrationContext context = context_for(nick);
    expect_registered(connection.register_as(context), Registered{});
    // Everything vorn understands of this server's listing, never its
    // inspircd.org/poison, and no SASL without a SASL choice.
    EXPECT_EQ(
        context.capabilities,
        (std::vector<std::string>{"account-notify", "away-notify", "batch", "chghost",
                                  "echo-message", "extended-join", "message-tags", "multi-prefix",
                                  "server-time", "setname", "userhost-in-names"}));
    EXPECT_EQ(context.sts, std::nullopt);
    EXPECT_EQ(context.multiline, std::nullopt);
    EXPECT_PRED2(welcomes, connection.read_until("001"), nick);
}

TEST(InspircdRegistration, TakesABackupWhenTheNicknameIsInUse) {
    auto env = peer("inspircd");
    const std::string nick = unique_name("taken");
    ServerConnection holder(env.port("INSPIRCD_PORT"));
    RegistrationContext first = context_for(nick);
    expect_registered(holder.register_as(first), Registered{});
    ASSERT_PRED2(welcomes, holder.read_until("001"), nick);

    ServerConnection second(env.port("INSPIRCD_PORT"));
    RegistrationContext context = context_for(nick);
    context.backup_nicknames = {nick + "_"};
    expect_registered(second.register_as(context), Registered{});
    EXPECT_TRUE(context.backup_nicknames.empty());
    EXPECT_PRED2(welcomes, second.read_until("001"), nick + "_");

    ServerConnection third(env.port("INSPIRCD_PORT"));
    RegistrationContext none_left = context_for(nick);
    expect_failure(third.register_as(none_left), RegistrationError::of(Kind::NicknameRejected));
}

TEST(InspircdRegistration, SaslWithAnAccountRegisteredWithNickServ) {
    auto env = peer("inspircd");
    const std::uint16_t port = env.port("INSPIRCD_PORT");
    const std::string account = unique_name("acct");
    std::string password = "pw";
    std::mt19937_64 random{std::random_device{}()};
    for (int i = 0; i < 16; ++i) {
        password += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    {
        ServerConnection owner(port);
        RegistrationContext context = context_for(account);
        expect_registered(owner.register_as(context), Registered{});
        ASSERT_PRED2(welcomes, owner.read_until("001"), account);
        owner.send("PRIVMSG NickServ :REGISTER " + password + "\r\n");
        const std::string answer = owner.read_until("NOTICE", "NickServ!");
        EXPECT_NE(answer.find("registered"), std::string::npos) << answer;
        owner.send("QUIT\r\n");
    }

    ServerConnection signed_in(port);
    const std::string nick = unique_name("sasl");
    RegistrationContext context = context_for(nick);
    expect_registered(signed_in.register_as(context, SaslPlain{account, SecretBuffer(password)}),
                      Registered{});
    EXPECT_FALSE(context.capabilities.empty());
    EXPECT_PRED2(welcomes, signed_in.read_until("001"), nick);

    ServerConnection wrong(port);
    RegistrationContext wrong_context = context_for(unique_name("wrong"));
    expect_failure(
        wrong.register_as(wrong_context, SaslPlain{account, SecretBuffer("not-" + password)}),
        RegistrationError::of(Kind::Rejected));

    // EXTERNAL over a connection without a client certificate.
    ServerConnection external(port);
    RegistrationContext external_context = context_for(unique_name("ext"));
    expect_failure(external.register_as(external_context, SaslExternal{}),
                   RegistrationError::of(Kind::ExternalRejected));
}

TEST(NgircdRegistration, RegistersWithItsOneCapability) {
    auto env = peer("ngircd");
    ServerConnection connection(env.port("NGIRCD_PORT"));
    const std::string nick = unique_name("ng");
    RegistrationContext context = context_for(nick);
    expect_registered(connection.register_as(context), Registered{});
    EXPECT_EQ(context.capabilities, std::vector<std::string>{"multi-prefix"});
    EXPECT_PRED2(welcomes, connection.read_until("001"), nick);

    ServerConnection sasl(env.port("NGIRCD_PORT"));
    RegistrationContext sasl_context = context_for(unique_name("ns"));
    expect_failure(sasl.register_as(sasl_context, SaslPlain{"someone", SecretBuffer("secret")}),
                   RegistrationError::unavailable("PLAIN"));
}

TEST(IrcdIrc2Registration, WelcomesBeforeAnyCapabilityListing) {
    auto env = peer("ircd_irc2");
    ServerConnection connection(env.port("IRCD_IRC2_PORT"));
    const std::string nick = unique_name("old");
    RegistrationContext context = context_for(nick);
    const Outcome outcome = connection.register_as(context);
    ASSERT_TRUE(outcome && *outcome) << (outcome && !*outcome ? "failed" : "");
    ASSERT_TRUE((*outcome)->welcome);
    ASSERT_FALSE((*outcome)->welcome->empty());
    EXPECT_EQ((*outcome)->welcome->front(), nick);
    EXPECT_TRUE(context.capabilities.empty());

    ServerConnection sasl(env.port("IRCD_IRC2_PORT"));
    RegistrationContext sasl_context = context_for(unique_name("os"));
    expect_failure(sasl.register_as(sasl_context, SaslExternal{}),
                   RegistrationError::unavailable("EXTERNAL"));
}

}  // namespace
}  // namespace vorn::test
