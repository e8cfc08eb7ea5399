// TLS with InspIRCd and its Anope services: registration over TLS with the
// fixture's CA as the user-trusted root (read from its PEM file), and SASL
// EXTERNAL end to end with a client certificate whose fingerprint the test
// first registers with NickServ (CERT ADD) for a fresh account, checking that
// the services saw the fingerprint vorn computes. The client certificate is
// made for this run, so reruns never collide with an earlier account.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/net/registration.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/net/tls_client.hpp"
#include "tests/support/live_connection.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/services_accounts.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn::test {
namespace {

using Outcome = RegistrationOutcome;

class TlsInspircd : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.emplace(required_peer_env("inspircd"));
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
    LiveConnection connection(tls_port(), options());
    ASSERT_TRUE(connection.connected());
    EXPECT_FALSE(connection.report().pinned);
    EXPECT_FALSE(connection.report().rejected);
    const std::string nick = unique_nick("tls");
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
    const std::string fingerprint = certificate_fingerprint(certs.der("client.crt"));

    const std::string account = unique_nick("cert");
    const std::string password = fresh_password();
    {
        LiveConnection owner(tls_port(), options(*certificate));
        ASSERT_TRUE(owner.connected());
        ASSERT_TRUE(register_services_account(owner, account, password, fingerprint));
    }

    LiveConnection signed_in(tls_port(), options(*certificate));
    ASSERT_TRUE(signed_in.connected());
    EXPECT_TRUE(signed_in.report().selected);
    EXPECT_FALSE(signed_in.report().client_certificate_tls12());
    const std::string nick = unique_nick("ext");
    RegistrationContext context = context_for(nick);
    const Outcome outcome = signed_in.register_as(context, SaslExternal{});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_PRED2(welcomes, signed_in.read_until("001"), nick);
    signed_in.send("QUIT\r\n");
}

}  // namespace
}  // namespace vorn::test
