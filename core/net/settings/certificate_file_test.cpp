// The file rules of certificate and key files, on real files: what is read,
// and what is refused (missing, links, folders, FIFOs, too large), for both
// the client-file reader and the trusted-root reader with its absolute path.
#include "core/net/settings/certificate_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/net/settings/trusted_roots_file.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class CertificateFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certs = std::make_unique<test::TestCertificates>(); }
    static void TearDownTestSuite() { s_certs.reset(); }

    static const test::TestCertificates& certs() { return *s_certs; }

    // A file of `size` bytes: the CA certificate padded with text after it.
    static std::string padded_ca(std::size_t size) {
        std::string text = certs().text("ca.crt");
        text.resize(size, 'x');
        return text;
    }

    static std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = certs().path(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

private:
    static inline std::unique_ptr<test::TestCertificates> s_certs;
};

TEST_F(CertificateFileTest, ReadsUpToTheLimitAndRefusesEverythingElse) {
    const std::string exact = write("exact.pem", padded_ca(kCertificateFileLimit));
    const std::string over = write("over.pem", padded_ca(kCertificateFileLimit + 1));
    const std::string link = certs().path("link.pem");
    fs::create_symlink(certs().path("ca.crt"), link);
    const std::string fifo = certs().path("fifo.pem");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        bool readable;
    } cases[] = {
        {certs().path("ca.crt"), true},
        {exact, true},
        {over, false},
        {certs().path("missing.pem"), false},
        {link, false},
        {certs().dir().string(), false},
        {fifo, false},
        {"", false},
        {certs().path("ca.crt") + std::string(1, '\0') + "x", false},
    };
    for (const auto& c : cases) {
        const auto client = read_certificate_file(c.path);
        const auto roots = read_trusted_roots_pem(c.path);
        EXPECT_EQ(client.has_value(), c.readable) << c.path;
        EXPECT_EQ(roots.has_value(), c.readable) << c.path;
        if (!c.readable) {
            EXPECT_EQ(describe(client.error()),
                      "Could not read the client certificate or key file.");
            EXPECT_EQ(describe(roots.error()),
                      "Choose a readable PEM file with the certificate to trust.");
        }
    }
    EXPECT_EQ(read_certificate_file(exact)->size(), kCertificateFileLimit);
}

TEST_F(CertificateFileTest, OnlyTheTrustedRootReaderAsksForAnAbsolutePath) {
    const fs::path previous = fs::current_path();
    fs::current_path(certs().dir());
    const auto client = read_certificate_file("ca.crt");
    const auto roots = read_trusted_roots_pem("ca.crt");
    fs::current_path(previous);
    EXPECT_TRUE(client);
    ASSERT_FALSE(roots);
    EXPECT_EQ(roots.error(), CertificateFileError::UnreadableRootsFile);
}

}  // namespace
}  // namespace vorn
