// Each way of signing in, chosen in connect_server against InspIRCd with its
// Anope services: SASL PLAIN typed and saved, SASL EXTERNAL with a client
// certificate registered to an account, and a server password typed and
// saved on the port that admits only clients that send it. Saved secrets are
// saved through the commands into the keyring of the test's own session.
// Each connection is followed until the server welcomed it and its autojoin
// channel is joined; the server then says, through WHOIS, which account the
// nickname is logged in to. The accounts and the client certificate are made
// for this run, so reruns never meet an earlier account.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/net/settings/client_certificate.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "tests/support/live_connect_test_support.hpp"
#include "tests/support/live_connection.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/services_accounts.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn::test {
namespace {

std::string login(const std::string& username, const std::string& password) {
    return R"({"username": ")" + username + R"(", "password": ")" + password + R"("})";
}

std::string password_input(const std::string& password) {
    return R"({"password": ")" + password + R"("})";
}

class ConnectFlowSignIn : public test::LiveConnectTest {
protected:
    ConnectFlowSignIn() : m_env(required_peer_env("inspircd")) {}

    // The fixture's CA as a TLS client of the test trusts it.
    TlsOptions tls_options(CertifiedKeyPtr certificate) const {
        auto roots = read_trusted_roots_pem(m_env.get("INSPIRCD_CA"));
        EXPECT_TRUE(roots);
        return TlsOptions{
            "localhost", roots ? std::move(roots).value() : std::vector<DerCertificate>{},
            {},          false,
            false,       std::move(certificate)};
    }

    PeerEnv m_env;
};

TEST_F(ConnectFlowSignIn, SignsInAsChosen) {
    const TestCertificates certs;
    const std::string plain_account = unique_nick("pa");
    const std::string plain_password = fresh_password();
    const std::string cert_account = unique_nick("ca");
    {
        LiveConnection owner(m_env.port("INSPIRCD_PORT"));
        ASSERT_TRUE(register_services_account(owner, plain_account, plain_password));
    }
    {
        auto certificate =
            load_client_certificate(certs.path("client.crt"), certs.path("client.key"));
        ASSERT_TRUE(certificate);
        LiveConnection owner(m_env.port("INSPIRCD_TLS_PORT"), tls_options(*certificate));
        ASSERT_TRUE(owner.connected());
        ASSERT_TRUE(register_services_account(owner, cert_account, fresh_password(),
                                              certificate_fingerprint(certs.der("client.crt"))));
    }

    const std::string roots = trusted_roots(m_env.get("INSPIRCD_CA"));
    const std::string server_password = m_env.get("INSPIRCD_SERVER_PASSWORD");
    struct Secret {
        std::string command;
        std::string members;  // after the id
    };
    struct Case {
        std::string name;
        const char* port;
        std::vector<Secret> saved;
        test::SignIn sign_in;
        std::optional<std::string> account;  // none: connected without one
    };
    const char* const tls = "INSPIRCD_TLS_PORT";
    const char* const with_password = "INSPIRCD_PASSWORD_TLS_PORT";
    const std::vector<Case> cases = {
        {"typed SASL PLAIN",
         tls,
         {},
         {.auth = login(plain_account, plain_password)},
         plain_account},
        {"saved SASL PLAIN",
         tls,
         {{"save_sasl_credentials", R"("auth": )" + login(plain_account, plain_password)}},
         {.use_saved = true},
         plain_account},
        {"client certificate",
         tls,
         {{"save_client_certificate", R"("certPath": ")" + certs.path("client.crt") +
                                          R"(", "keyPath": ")" + certs.path("client.key") + "\""}},
         {.use_client_certificate = true},
         cert_account},
        {"typed server password",
         with_password,
         {},
         {.server_password = password_input(server_password)},
         std::nullopt},
        {"saved server password",
         with_password,
         {{"save_server_password", R"("input": )" + password_input(server_password)}},
         {.use_saved_server_password = true},
         std::nullopt},
        {"saved server password and saved SASL PLAIN",
         with_password,
         {{"save_server_password", R"("input": )" + password_input(server_password)},
          {"save_sasl_credentials", R"("auth": )" + login(plain_account, plain_password)}},
         {.use_saved = true, .use_saved_server_password = true},
         plain_account},
    };

    // All connect at once: InspIRCd takes a second over each registration.
    std::vector<std::string> nicknames;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto id = static_cast<std::int64_t>(i + 1);
        nicknames.push_back(unique_nick("si"));
        save({.id = id,
              .host = "localhost",
              .port = m_env.port(c.port),
              .nickname = nicknames.back(),
              .tls = true,
              .details = R"({"trustedRoots": )" + roots + R"(, "autojoin": ["#)" +
                         nicknames.back() + R"("]})"});
        for (const Secret& secret : c.saved) {
            ASSERT_EQ(call(secret.command,
                           "{\"id\": " + std::to_string(id) + ", " + secret.members + "}"),
                      "null")
                << c.name;
        }
    }
    // Saved before any connects: the sqlite3 shell gives up on a profile
    // that a journal is writing.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(call("connect_server",
                       test::connect_body(static_cast<std::int64_t>(i + 1), cases[i].sign_in)),
                  "null")
            << cases[i].name;
    }

    LiveConnection observer(m_env.port("INSPIRCD_PORT"));
    RegistrationContext context;
    context.nickname = unique_nick("ob");
    ASSERT_TRUE(observer.register_as(context));
    ASSERT_NE(observer.read_until("001").find(" 001 "), std::string::npos);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string channel = "#" + nicknames[i];
        const auto seen = follow(static_cast<std::int64_t>(i + 1), [&](const auto& server) {
            return server.connected() && server.joined(channel);
        });
        EXPECT_TRUE(seen.connected() && seen.joined(channel)) << c.name << ": " << seen.summary();
        const WhoisAnswer answer = whois(observer, nicknames[i]);
        EXPECT_TRUE(answer.present) << c.name;
        EXPECT_EQ(answer.account, c.account) << c.name;
    }
    observer.send("QUIT\r\n");
}

// A wrong server password: the server closes the link before its welcome,
// which ends the connection.
TEST_F(ConnectFlowSignIn, AWrongServerPasswordIsRefusedByTheServer) {
    save({.id = 1,
          .host = "localhost",
          .port = m_env.port("INSPIRCD_PASSWORD_TLS_PORT"),
          .nickname = unique_nick("sw"),
          .tls = true,
          .details = R"({"trustedRoots": )" + trusted_roots(m_env.get("INSPIRCD_CA")) + "}"});
    ASSERT_EQ(call("connect_server",
                   test::connect_body(1, {.server_password = password_input(fresh_password())})),
              "null");
    const auto seen = follow(1, [](const auto& server) { return server.first("disconnected"); });
    EXPECT_FALSE(seen.connected()) << seen.summary();
    EXPECT_TRUE(seen.reason().starts_with("The server closed the connection: Closing link:"))
        << seen.reason();
    EXPECT_TRUE(seen.reason().ends_with("[Unauthorised connection]")) << seen.reason();
}

}  // namespace
}  // namespace vorn::test
