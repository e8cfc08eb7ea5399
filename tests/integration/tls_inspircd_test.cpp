// TLS with InspIRCd and its Anope services: registration over TLS with the
// fixture's CA as the user-trusted root (read from its PEM file), and SASL
// EXTERNAL end to end with a client certificate whose fingerprint the test
// first registers with NickServ (CERT ADD) for a fresh account, checking that
// the services saw the fingerprint vorn computes. The client certificate is
// made for this run, so reruns never collide with an earlier account.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "core/base/fatal_error.hpp"
#include "core/net/asio_byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/registration.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/net/tls_client.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn::test {
namespace {

using asio::ip::tcp;
using Outcome = Result<Registered, RegistrationFailure>;

PeerEnv peer(std::string_view name) {
    auto env = read_peer_env(name);
    if (!env) {
        throw FatalError(env.error().message);
    }
    return *std::move(env);
}

std::string unique_name(std::string_view prefix) {
    std::random_device random;
    return std::string(prefix) + std::to_string(random() % 1000000);
}

// Anope keeps certificate fingerprints as InspIRCd reports them: lower-case
// hex without separators.
std::string anope_fingerprint(const std::string& fingerprint) {
    std::string hex;
    for (char c : fingerprint) {
        if (c != ':') {
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hex;
}

// One TLS connection to InspIRCd, driven from the test thread.
class TlsServerConnection {
public:
    TlsServerConnection(std::uint16_t port, TlsOptions options)
        : m_strand(m_runtime.make_strand()) {
        m_attempt = run(connect(port, std::move(options), m_runtime.blocking_executor()));
        if (m_attempt->stream) {
            m_stream = make_byte_stream(std::move(m_attempt->stream).value());
            m_lines.emplace(start_line_reader(m_stream));
        }
    }
    ~TlsServerConnection() {
        if (m_stream) {
            run([](std::shared_ptr<ByteStream> stream) -> asio::awaitable<bool> {
                stream->close();
                co_return true;
            }(m_stream));
        }
    }

    bool connected() const { return m_stream != nullptr; }
    const TlsReport& report() const { return m_attempt->report; }

    Outcome register_as(RegistrationContext& context, SaslMethod sasl) {
        return *run(register_task(context, std::move(sasl)));
    }

    // The first line of `command` from a source beginning with `source`.
    std::string read_until(const std::string& command, const std::string& source = "") {
        return run(read_until_task(command, source));
    }

    void send(const std::string& bytes) { run(send_task(bytes)); }

private:
    template <class T>
    T run(asio::awaitable<T> task) {
        return testing::run_to_end(m_strand, std::move(task));
    }

    // Optional only because a spawned task's result must have a default value.
    static asio::awaitable<std::optional<TlsAttempt>> connect(std::uint16_t port,
                                                              TlsOptions options,
                                                              asio::any_io_executor pool) {
        tcp::socket socket(co_await asio::this_coro::executor);
        co_await socket.async_connect({asio::ip::address_v4::loopback(), port},
                                      asio::use_awaitable);
        co_return co_await tls_connect(std::move(socket), std::move(options), std::move(pool));
    }

    asio::awaitable<std::optional<Outcome>> register_task(RegistrationContext& context,
                                                          SaslMethod sasl) {
        co_return co_await perform_registration(std::nullopt, std::move(sasl), *m_lines, *m_stream,
                                                context);
    }

    asio::awaitable<std::string> read_until_task(std::string command, std::string source) {
        for (int i = 0; i < 100; ++i) {
            LineItem item = co_await next_server_line(*m_lines);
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
    std::optional<TlsAttempt> m_attempt;
    std::shared_ptr<ByteStream> m_stream;
    std::optional<LineReceiver> m_lines;
};

class TlsInspircd : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.emplace(peer("inspircd"));
        auto roots = read_trusted_roots_pem(m_env->get("INSPIRCD_CA"));
        ASSERT_TRUE(roots) << describe(roots.error());
        m_roots = std::move(roots).value();
    }

    std::uint16_t tls_port() const { return m_env->port("INSPIRCD_TLS_PORT"); }
    TlsOptions options(CertifiedKeyPtr certificate = {}) const {
        return TlsOptions{"localhost", m_roots, {}, false, false, std::move(certificate)};
    }

    static RegistrationContext context_for(const std::string& nickname) {
        RegistrationContext context;
        context.nickname = nickname;
        return context;
    }

    std::optional<PeerEnv> m_env;
    std::vector<DerCertificate> m_roots;
};

bool welcomes(const std::string& line, const std::string& nickname) {
    return line.find(" 001 " + nickname + " ") != std::string::npos;
}

TEST_F(TlsInspircd, RegistersOverTlsTrustingTheTestCa) {
    TlsServerConnection connection(tls_port(), options());
    ASSERT_TRUE(connection.connected());
    EXPECT_FALSE(connection.report().pinned);
    EXPECT_FALSE(connection.report().rejected);
    const std::string nick = unique_name("tls");
    RegistrationContext context = context_for(nick);
    const Outcome outcome = connection.register_as(context, NoSasl{});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_PRED2(welcomes, connection.read_until("001"), nick);
    connection.send("QUIT\r\n");
}

TEST_F(TlsInspircd, SaslExternalWithARegisteredClientCertificate) {
    const TestCertificates certs;
    auto certificate = load_client_certificate(certs.path("client.crt"), certs.path("client.key"));
    ASSERT_TRUE(certificate);
    const std::string fingerprint =
        anope_fingerprint(certificate_fingerprint(certs.der("client.crt")));

    const std::string account = unique_name("cert");
    std::string password = "pw";
    std::mt19937_64 random{std::random_device{}()};
    for (int i = 0; i < 16; ++i) {
        password += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    {
        // Anope adds only the fingerprint of the certificate in use, so the
        // account is registered over a connection that presents it.
        TlsServerConnection owner(tls_port(), options(*certificate));
        ASSERT_TRUE(owner.connected());
        RegistrationContext context = context_for(account);
        ASSERT_TRUE(owner.register_as(context, NoSasl{}));
        ASSERT_PRED2(welcomes, owner.read_until("001"), account);
        owner.send("PRIVMSG NickServ :REGISTER " + password + " " + account + "@vorn.test\r\n");
        const std::string registered = owner.read_until("NOTICE", "NickServ!");
        ASSERT_NE(registered.find("registered"), std::string::npos) << registered;
        owner.send("PRIVMSG NickServ :CERT ADD\r\n");
        const std::string added = owner.read_until("NOTICE", "NickServ!");
        ASSERT_NE(added.find(fingerprint), std::string::npos) << added;
        owner.send("QUIT\r\n");
    }

    TlsServerConnection signed_in(tls_port(), options(*certificate));
    ASSERT_TRUE(signed_in.connected());
    EXPECT_TRUE(signed_in.report().selected);
    EXPECT_FALSE(signed_in.report().client_certificate_tls12());
    const std::string nick = unique_name("ext");
    RegistrationContext context = context_for(nick);
    const Outcome outcome = signed_in.register_as(context, SaslExternal{});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_PRED2(welcomes, signed_in.read_until("001"), nick);
    signed_in.send("QUIT\r\n");
}

}  // namespace
}  // namespace vorn::test
