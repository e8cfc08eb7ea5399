// Certificate judgement without a network: the inner verifiers over real
// certificates made by the openssl tool, Pinned's accept-by-fingerprint
// rules and what it records, and the reason sentences.
#include "core/net/tls_trust.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/net/root_verifiers.hpp"
#include "core/net/settings/trust_anchor.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

// Both tables below expect this sentence: several OpenSSL codes share the one kind behind it.
constexpr const char* kUnknownIssuer =
    "It is not signed by a certificate authority this computer trusts.";

// An inner verifier that refuses everything with one code.
class RefusingVerifier final : public CertificateVerifier {
public:
    // Stands in for verdicts that the tests do not get from a real certificate, here revocation
    // and lack of memory.
    explicit RefusingVerifier(int code) : m_code(code) {}
    std::string_view debug_form() const override { return "Refusing"; }
    Result<void, CertificateCheckError> verify_server_certificate(
        X509*, STACK_OF(X509) *, const ServerName&) const override {
        return fail(CertificateCheckError{m_code});
    }

private:
    int m_code;
};

// The certificates are made once for the suite and shared by its tests, which only read them
// through a const reference. certs() may be called only between SetUpTestSuite and
// TearDownTestSuite, because it dereferences the pointer unchecked.
class TlsTrustTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certs = std::make_unique<test::TestCertificates>(); }
    static void TearDownTestSuite() { s_certs.reset(); }
    static const test::TestCertificates& certs() { return *s_certs; }

    // Hashes the DER bytes directly, while Pinned starts from a parsed X509 and encodes it again.
    // A match in the table therefore also shows that both overloads agree on the same certificate.
    static std::string fingerprint_of(const char* name) {
        return certificate_fingerprint(certs().der(name));
    }

    // Makes a pin that differs from the real fingerprint only in letter case, to show that Pinned
    // compares exact text.
    static std::string lower(std::string text) {
        for (char& c : text) {
            // std::tolower is undefined for negative values other than EOF, hence the step through
            // unsigned char.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    }

private:
    static inline std::unique_ptr<test::TestCertificates> s_certs;
};

// Each row runs one certificate through Pinned and checks three outputs together: the verdict, the
// pinned flag and the rejected slot. Pinned is set only where the inner verifier refused and the
// fingerprint rescued the certificate, so a row with a matching pin but an accepting inner
// verifier expects false.
TEST_F(TlsTrustTest, PinnedAcceptsRecordsOrPassesTheInnerVerdict) {
    const auto ca = certs().der("ca.crt");
    const std::vector<DerCertificate> none;
    const std::vector<DerCertificate> only_ca = {ca};
    // The test CA goes in as a root trusted by the user, with no system roots, so the verdicts do
    // not depend on the machine running the test.
    const auto ca_verifier = build_system_verifier(none, only_ca).value();
    // Without a single root even a properly signed certificate is refused as having an unknown
    // issuer, and that refusal can still be pinned.
    const auto no_roots = build_root_verifier(none, none).value();
    // These two refusals have no reason sentence. Their rows carry a matching fingerprint on
    // purpose: it must change nothing, and the slot must stay empty.
    const auto revoked = std::make_shared<const RefusingVerifier>(X509_V_ERR_CERT_REVOKED);
    const auto no_memory = std::make_shared<const RefusingVerifier>(X509_V_ERR_OUT_OF_MEM);
    // The flag is false for a host name and true for the rows that name a literal address.
    const ServerName localhost{"localhost", false};
    // An empty reason means the slot must stay empty, which holds for accepted certificates as
    // well as for refusals that are never recorded. For example, "expired" expects a refusal and a
    // record, while "expired, pinned" expects acceptance, a set flag and no record.
    const struct {
        std::string name;
        CertificateVerifierPtr inner;
        const char* certificate;
        std::vector<std::string> trusted;
        ServerName server;
        bool accepted;
        bool pinned;
        std::optional<std::string> reason;  // recorded in the rejected slot
    } cases[] = {
        {"signed by a trusted root", ca_verifier, "server.crt", {}, localhost, true, false, {}},
        {"by address", ca_verifier, "server.crt", {}, {"127.0.0.1", true}, true, false, {}},
        {"accepted by the inner verifier stays unpinned",
         ca_verifier,
         "server.crt",
         {fingerprint_of("server.crt")},
         localhost,
         true,
         false,
         {}},
        {"self-signed", ca_verifier, "self.crt", {}, localhost, false, false, kUnknownIssuer},
        {"self-signed, pinned",
         ca_verifier,
         "self.crt",
         {fingerprint_of("self.crt")},
         localhost,
         true,
         true,
         {}},
        {"self-signed, lower-case pin",
         ca_verifier,
         "self.crt",
         {lower(fingerprint_of("self.crt"))},
         localhost,
         false,
         false,
         kUnknownIssuer},
        {"self-signed, other pin",
         ca_verifier,
         "self.crt",
         {fingerprint_of("server.crt")},
         localhost,
         false,
         false,
         kUnknownIssuer},
        {"expired", ca_verifier, "expired.crt", {}, localhost, false, false, "It has expired."},
        {"expired, pinned",
         ca_verifier,
         "expired.crt",
         {fingerprint_of("expired.crt")},
         localhost,
         true,
         true,
         {}},
        {"not valid yet",
         ca_verifier,
         "future.crt",
         {},
         localhost,
         false,
         false,
         "It is not valid yet."},
        {"another name",
         ca_verifier,
         "otherhost.crt",
         {},
         localhost,
         false,
         false,
         "It was issued for another server name."},
        {"another address",
         ca_verifier,
         "server.crt",
         {},
         {"127.0.0.2", true},
         false,
         false,
         "It was issued for another server name."},
        {"client purpose",
         ca_verifier,
         "client.crt",
         {},
         localhost,
         false,
         false,
         "It could not be verified (unsuitable certificate purpose)."},
        {"no roots", no_roots, "server.crt", {}, localhost, false, false, kUnknownIssuer},
        {"no roots, pinned",
         no_roots,
         "server.crt",
         {fingerprint_of("server.crt")},
         localhost,
         true,
         true,
         {}},
        {"revoked, pinned",
         revoked,
         "server.crt",
         {fingerprint_of("server.crt")},
         localhost,
         false,
         false,
         {}},
        {"not about the certificate",
         no_memory,
         "self.crt",
         {fingerprint_of("self.crt")},
         localhost,
         false,
         false,
         {}},
    };
    for (const auto& c : cases) {
        // The slot and the flag are new for every row, because Pinned never resets them and a
        // value left by an earlier row would hide a missing write or fake one.
        auto rejected = std::make_shared<RejectedSlot>(kRejectedSlotLockPoisoned);
        auto pinned = std::make_shared<std::atomic<bool>>(false);
        const Pinned verifier(c.inner, c.trusted, rejected, pinned);
        const X509Ptr leaf = parse_certificate(certs().der(c.certificate));
        // Stops the test if the certificate does not parse, since the calls below need a real
        // leaf.
        ASSERT_TRUE(leaf) << c.name;
        // No intermediates are passed, so the accepted rows rely on the leaf being signed directly
        // by a configured root.
        const auto checked = verifier.verify_server_certificate(leaf.get(), nullptr, c.server);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
        EXPECT_EQ(pinned->load(), c.pinned) << c.name;
        const auto& record = *rejected->lock();
        // Presence is compared first and on its own, so a missing or unexpected record fails here,
        // and the block below can read both values without dereferencing an empty optional.
        EXPECT_EQ(record.has_value(), c.reason.has_value()) << c.name;
        if (record && c.reason) {
            EXPECT_EQ(record->reason, *c.reason) << c.name;
            // The record must identify the certificate that was refused, since this is the text
            // that would have to appear in the trusted list for it to be accepted.
            EXPECT_EQ(record->fingerprint, fingerprint_of(c.certificate)) << c.name;
        }
    }
}

// Covers the slot over several calls on one verifier: the newest refusal wins, and a poisoned lock
// must not alter the verdict or let an exception out of the check.
TEST_F(TlsTrustTest, ALaterRefusalReplacesTheRecordAndAPoisonedSlotRecordsNothing) {
    const std::vector<DerCertificate> none;
    const auto no_roots = build_root_verifier(none, none).value();
    auto rejected = std::make_shared<RejectedSlot>(kRejectedSlotLockPoisoned);
    auto pinned = std::make_shared<std::atomic<bool>>(false);
    const Pinned verifier(no_roots, {}, rejected, pinned);
    const X509Ptr first = parse_certificate(certs().der("self.crt"));
    const X509Ptr second = parse_certificate(certs().der("server.crt"));
    const ServerName name{"localhost", false};
    // Two different certificates are refused in turn, so the fingerprint left in the slot tells
    // which of the two calls wrote last.
    EXPECT_FALSE(verifier.verify_server_certificate(first.get(), nullptr, name));
    EXPECT_FALSE(verifier.verify_server_certificate(second.get(), nullptr, name));
    EXPECT_EQ(rejected->lock()->value().fingerprint, fingerprint_of("server.crt"));

    // Throwing while the guard is alive is what poisons the lock: the guard is destroyed during
    // unwinding. The guard therefore has to be declared inside the try block, before the throw.
    try {
        auto guard = rejected->lock();
        *guard = std::nullopt;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    // Without this the rest would pass on a healthy lock and prove nothing about the poisoned one.
    ASSERT_TRUE(rejected->is_poisoned());
    const auto checked = verifier.verify_server_certificate(first.get(), nullptr, name);
    ASSERT_FALSE(checked);
    // The caller must get the inner verifier's own code, not an error about the lock.
    EXPECT_EQ(checked.error().code, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

// The two builders differ over a user's root that cannot be used: build_root_verifier skips it and
// carries on, build_system_verifier fails. Both skip unusable system roots.
TEST_F(TlsTrustTest, RootVerifiersTreatUnusableRootsAsTheirPathRequires) {
    const auto ca = certs().der("ca.crt");
    const DerCertificate garbage = {0x30, 0x03, 0x02, 0x01, 0x00};
    const std::vector<DerCertificate> none;
    // The unusable entry comes before the good one, so a builder that stopped at the first bad
    // root would lose the CA and fail the check below.
    const std::vector<DerCertificate> garbage_and_ca = {garbage, ca};
    const std::vector<DerCertificate> only_garbage = {garbage};

    // Through a proxy the unusable root is skipped and the others still count.
    const auto proxied = build_root_verifier(none, garbage_and_ca);
    ASSERT_TRUE(proxied);
    const X509Ptr server = parse_certificate(certs().der("server.crt"));
    // Acceptance shows that the CA behind the unusable entry was really loaded, not just that
    // building succeeded.
    EXPECT_TRUE((*proxied)->verify_server_certificate(server.get(), nullptr, {"localhost", false}));
    // When every root is skipped the builder still succeeds, and the debug form is how the test
    // sees that nothing was left to trust.
    EXPECT_EQ(build_root_verifier(only_garbage, only_garbage).value()->debug_form(), "NoRoots");

    // Directly, a trusted root that cannot be used ends the attempt; system
    // roots that cannot be used are skipped.
    EXPECT_FALSE(build_system_verifier(none, garbage_and_ca));
    // The same unusable bytes are harmless as a system root, so it is the list they arrive in that
    // decides.
    EXPECT_TRUE(build_system_verifier(only_garbage, none));
}

// Checks the path from code to kind to sentence without certificates, which also reaches codes the
// certificate table does not produce. The signature failure has no case of its own, so it shows
// the fallback, where OpenSSL's description is put in brackets.
TEST(TlsTrustReasons, MapEveryKindToItsSentence) {
    const struct {
        int code;
        std::optional<std::string> reason;
    } cases[] = {
        {X509_V_ERR_CERT_HAS_EXPIRED, "It has expired."},
        {X509_V_ERR_CERT_NOT_YET_VALID, "It is not valid yet."},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, kUnknownIssuer},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kUnknownIssuer},
        {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kUnknownIssuer},
        {X509_V_ERR_HOSTNAME_MISMATCH, "It was issued for another server name."},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, "It was issued for another server name."},
        {X509_V_ERR_CERT_SIGNATURE_FAILURE,
         "It could not be verified (certificate signature failure)."},
        {X509_V_ERR_CERT_REVOKED, std::nullopt},
        {X509_V_ERR_OUT_OF_MEM, std::nullopt},
        {X509_V_ERR_UNSPECIFIED, std::nullopt},
    };
    // The code is printed on failure because several rows expect the same sentence.
    for (const auto& c : cases) {
        EXPECT_EQ(rejection_reason(CertificateCheckError{c.code}), c.reason) << c.code;
    }
    // The user sees these texts, so they are pinned word for word here, and a change of wording
    // has to be made in both places.
    EXPECT_EQ(CertificateRejected{}.text(),
              "The server's certificate is not trusted. Review it before connecting again.");
    EXPECT_EQ(StrictCertificateRejected{}.text(),
              "This server requires a verified secure connection (STS), and its certificate "
              "could not be verified.");
}

}  // namespace
}  // namespace vorn
