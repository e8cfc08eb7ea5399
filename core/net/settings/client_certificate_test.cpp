// Client certificates: the key encodings and file layouts that load, the
// contents and files that are refused, and with which sentence.
#include "core/net/settings/client_certificate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

class ClientCertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certs = std::make_unique<test::TestCertificates>(); }
    static void TearDownTestSuite() { s_certs.reset(); }
    static const test::TestCertificates& certs() { return *s_certs; }

    static std::optional<std::string> path_of(const char* name) {
        if (name == nullptr) {
            return std::nullopt;
        }
        return certs().path(name);
    }

private:
    static inline std::unique_ptr<test::TestCertificates> s_certs;
};

TEST_F(ClientCertificateTest, LoadsEachKeyEncodingAndLayout) {
    const struct {
        const char* certificate;
        const char* key;
        std::size_t chain_length;
    } cases[] = {
        {"client.crt", "client.key", 1},        // PKCS #8 "PRIVATE KEY"
        {"client.crt", "client_sec1.key", 1},   // SEC 1 "EC PRIVATE KEY"
        {"rsa.crt", "rsa_pkcs1.key", 1},        // PKCS #1 "RSA PRIVATE KEY"
        {"rsa.crt", "rsa.key", 1},              // PKCS #8 RSA
        {"client_combined.pem", nullptr, 1},    // the key inside the certificate file
        {"client_chain.crt", "client.key", 2},  // chain in file order
        {"client_chain.crt", "client_combined.pem", 2},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.certificate) + " + " + (c.key ? c.key : "-");
        auto loaded = load_client_certificate(certs().path(c.certificate), path_of(c.key));
        ASSERT_TRUE(loaded) << label;
        const CertifiedKey& key = **loaded;
        ASSERT_EQ(key.chain.size(), c.chain_length) << label;
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(key.chain[0].get()), key.key.get()), 1) << label;
    }
}

TEST_F(ClientCertificateTest, RefusesUnreadableFilesAndBadContents) {
    constexpr auto kUnreadable = CertificateFileError::UnreadableClientFile;
    constexpr auto kBad = CertificateFileError::BadClientCertificate;
    const struct {
        const char* certificate;
        const char* key;
        CertificateFileError expected;
    } cases[] = {
        {"missing.crt", "client.key", kUnreadable},
        {"client.crt", "missing.key", kUnreadable},
        {"client.crt", nullptr, kBad},                        // no key block
        {"client.crt", "other.key", kBad},                    // another certificate's key
        {"client.crt", "client_encrypted.key", kBad},         // "ENCRYPTED PRIVATE KEY"
        {"client.crt", "client_legacy_encrypted.key", kBad},  // headers: encrypted
        {"client.key", "client.key", kBad},                   // no certificate
        {"client.csr", "client.key", kBad},
        {"client.crt", "client.crt", kBad},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.certificate) + " + " + (c.key ? c.key : "-");
        const auto loaded = load_client_certificate(certs().path(c.certificate), path_of(c.key));
        ASSERT_FALSE(loaded) << label;
        EXPECT_EQ(loaded.error(), c.expected) << label;
    }
    EXPECT_EQ(describe(kBad), "Choose a valid PEM client certificate and matching private key.");
}

TEST_F(ClientCertificateTest, RefusesMalformedPemAndCertificateBytes) {
    const std::string certificate = certs().text("client.crt");
    const std::string key = certs().text("client.key");
    const std::string garbage_certificate =
        "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n";
    const struct {
        std::string name;
        std::string certificate;
        std::string key;
    } cases[] = {
        {"unended certificate block", certificate + "-----BEGIN CERTIFICATE-----\n", key},
        {"unended key block", certificate, key + "-----BEGIN PRIVATE KEY-----\n"},
        {"certificate bytes", garbage_certificate, key},
        {"second certificate bytes", certificate + garbage_certificate, key},
        {"key bytes", certificate,
         "-----BEGIN PRIVATE KEY-----\nAAEC\n-----END PRIVATE KEY-----\n"},
    };
    for (const auto& c : cases) {
        const auto loaded = certified_key_from_pem(c.certificate, std::string_view(c.key));
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), CertificateFileError::BadClientCertificate) << c.name;
    }
}

}  // namespace
}  // namespace vorn
