// The certificate-file tasks on certificates made by openssl for the test.
#include "app/shell/tasks/certificate_tasks.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

// One certificate set serves the whole suite: it is built before the first test and released after
// the last, so path may only be called while tests run.
class CertificateTasks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certs = std::make_unique<test::TestCertificates>(); }
    static void TearDownTestSuite() { s_certs.reset(); }
    static std::string path(const char* name) { return s_certs->path(name); }

    static inline std::unique_ptr<test::TestCertificates> s_certs;
};

TEST_F(CertificateTasks, ReadsTheClientCertificateWithOrWithoutAKeyFile) {
    const auto separate = blocking_read_client_certificate(path("client.crt"), path("client.key"));
    ASSERT_TRUE(separate);
    // client.crt holds a single certificate, so the chain has one entry; the key is kept apart
    // from it.
    EXPECT_EQ((*separate)->chain.size(), 1u);
    // With no key path, the key has to come out of the combined file.
    EXPECT_TRUE(blocking_read_client_certificate(path("client_combined.pem"), std::nullopt));
}

TEST_F(CertificateTasks, ClientCertificateErrorsAreTheLoaders) {
    // An absent certificate file is reported as unreadable even though the key beside it is fine.
    EXPECT_EQ(blocking_read_client_certificate(path("missing.crt"), path("client.key")).error(),
              CertificateFileError::UnreadableClientFile);
    // Both files exist here; it is the pairing with other.key that is refused.
    EXPECT_EQ(blocking_read_client_certificate(path("client.crt"), path("other.key")).error(),
              CertificateFileError::BadClientCertificate);
}

TEST_F(CertificateTasks, SavingChecksThePairOnly) {
    EXPECT_TRUE(blocking_save_client_certificate(path("client.crt"), path("client.key")));
    // client.crt carries no key of its own, so leaving out the key path makes the pair incomplete.
    EXPECT_EQ(blocking_save_client_certificate(path("client.crt"), std::nullopt).error(),
              CertificateFileError::BadClientCertificate);
    EXPECT_EQ(blocking_save_client_certificate(path("client.crt"), path("missing.key")).error(),
              CertificateFileError::UnreadableClientFile);
}

TEST_F(CertificateTasks, LoadsTrustedRootsFromAPemFile) {
    const auto roots = blocking_load_trusted_roots(path("client_chain.crt"));
    ASSERT_TRUE(roots);
    // Both certificates in the file are returned, not just the first.
    EXPECT_EQ(roots->size(), 2u);
    EXPECT_EQ(blocking_load_trusted_roots(path("missing.crt")).error(),
              CertificateFileError::UnreadableRootsFile);
    EXPECT_EQ(describe(blocking_load_trusted_roots("relative.crt").error()),
              "Choose a readable PEM file with the certificate to trust.");
}

}  // namespace
}  // namespace vorn
