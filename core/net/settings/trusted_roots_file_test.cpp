// Trusted-root files: which certificates a PEM text yields, which texts are
// refused with which sentence, and the round trip through the stored records.
#include "core/net/settings/trusted_roots_file.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/base64.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

// Runs PEM texts through the parser and compares the certificates, or the error, with what each
// text should give. One set of test certificates is created before the first test and shared by
// all of them, with certs() handing out read-only access. The last test carries certificates into
// stored records and back through the decoder.
class TrustedRootsFileTest : public ::testing::Test {
protected:
    // certs() dereferences this pointer without a check, so it may be called only between this
    // set-up and the tear-down below.
    static void SetUpTestSuite() { s_certs = std::make_unique<test::TestCertificates>(); }
    static void TearDownTestSuite() { s_certs.reset(); }
    static const test::TestCertificates& certs() { return *s_certs; }

private:
    static inline std::unique_ptr<test::TestCertificates> s_certs;
};

TEST_F(TrustedRootsFileTest, YieldsEveryCertificateInFileOrder) {
    const auto ca = certs().der("ca.crt");
    const auto self = certs().der("self.crt");
    const auto client = certs().der("client.crt");
    const struct {
        std::string name;
        std::string text;
        std::vector<DerCertificate> expected;
    } cases[] = {
        {"ca", certs().text("ca.crt"), {ca}},
        // A self-signed server certificate is an acceptable root.
        {"self-signed", certs().text("self.crt"), {self}},
        {"key block skipped", certs().text("key_then_ca.pem"), {ca}},
        {"chain", certs().text("client_chain.crt"), {client, ca}},
    };
    // Comparing whole vectors fixes the order too: the chain must give the client certificate
    // before the CA.
    for (const auto& c : cases) {
        const auto read = trusted_roots_from_pem(c.text);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
    // The route through a file must give the same list as the chain's text did above.
    const auto from_file = read_trusted_roots_pem(certs().path("client_chain.crt"));
    ASSERT_TRUE(from_file);
    EXPECT_EQ(*from_file, (std::vector<DerCertificate>{client, ca}));
}

TEST_F(TrustedRootsFileTest, RefusesTextsWithoutUsableCertificates) {
    // The PEM framing and base64 are valid here, so the text passes the block reader and is
    // refused only when the bytes are parsed as a certificate.
    const std::string not_der = "-----BEGIN CERTIFICATE-----\n" +
                                base64::encode(std::string_view("not a certificate")) +
                                "\n-----END CERTIFICATE-----\n";
    auto ca_and_more = certs().der("ca.crt");
    // One extra byte after a complete certificate: parsing must account for the whole block, not
    // just a valid beginning.
    ca_and_more.push_back(0);
    const std::string trailing = "-----BEGIN CERTIFICATE-----\n" + base64::encode(ca_and_more) +
                                 "\n-----END CERTIFICATE-----\n";
    const struct {
        std::string name;
        std::string text;
        CertificateFileError expected;
    } cases[] = {
        {"empty", "", CertificateFileError::UnreadableRootsFile},
        {"request only", certs().text("client.csr"), CertificateFileError::UnreadableRootsFile},
        {"key only", certs().text("client.key"), CertificateFileError::UnreadableRootsFile},
        {"malformed block", certs().text("ca.crt") + "-----BEGIN CERTIFICATE-----\nAAEC\n",
         CertificateFileError::UnreadableRootsFile},
        {"not a certificate", certs().text("ca.crt") + not_der, CertificateFileError::UnusableRoot},
        {"trailing bytes", trailing, CertificateFileError::UnusableRoot},
    };
    // Two of these texts begin with a good CA certificate, so they also show that a later bad
    // block discards the certificates before it. The expected error tells a text that yields no
    // certificates from one whose certificate fails the anchor check.
    for (const auto& c : cases) {
        const auto read = trusted_roots_from_pem(c.text);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), c.expected) << c.name;
    }
    EXPECT_EQ(describe(CertificateFileError::UnusableRoot),
              "This file holds a certificate that cannot be used as a trusted root.");
}

TEST_F(TrustedRootsFileTest, RecordsDecodeBackToTheSameCertificates) {
    const std::vector<DerCertificate> certificates = {certs().der("ca.crt"),
                                                      certs().der("self.crt")};
    const auto records = trusted_roots_from_certificates(certificates);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].der, base64::encode(certificates[0]));
    EXPECT_EQ(records[0].sha256, certificate_fingerprint(certificates[0]));
    // Decoding recomputes each fingerprint from the decoded bytes, so success shows that both
    // fields of every record agree.
    const auto decoded = decode_trusted_roots(records);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, certificates);
}

}  // namespace
}  // namespace vorn
