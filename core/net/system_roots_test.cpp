// System roots: where they come from for each setting of SSL_CERT_FILE and
// SSL_CERT_DIR, and what a load of real files and folders yields.
#include "core/net/system_roots.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(SystemRootSources, ComeOnlyFromTheEnvironmentWhenSet) {
    // The default paths are asked of OpenSSL because they depend on how the library was built.
    const RootSources defaults{{X509_get_default_cert_file()}, {X509_get_default_cert_dir()}};
    // Setting one variable leaves the other list empty instead of filling it with the default. The
    // empty piece in "/a:/b::/c" is dropped, which leaves three directories.
    const struct {
        const char* file;
        const char* dir;
        RootSources expected;
    } cases[] = {
        {nullptr, nullptr, defaults},
        {"", "", defaults},
        {"/roots.pem", nullptr, {{"/roots.pem"}, {}}},
        {nullptr, "/a:/b::/c", {{}, {"/a", "/b", "/c"}}},
        {"/roots.pem", "/a", {{"/roots.pem"}, {"/a"}}},
    };
    for (const auto& c : cases) {
        const RootSources sources = root_sources(c.file, c.dir);
        EXPECT_EQ(sources.files, c.expected.files);
        EXPECT_EQ(sources.directories, c.expected.directories);
    }
}

TEST(SystemRootLoading, ReadsEveryPemCertificateOnceAndSkipsWhatItCannotRead) {
    const test::TestCertificates certs;
    const fs::path dir = certs.dir() / "roots";
    fs::create_directories(dir / "sub");
    fs::copy_file(certs.path("client_chain.crt"), dir / "b.pem");  // client, then CA
    // Both names lead to the same two certificates, so the expected list is the same whichever is
    // read first.
    fs::create_symlink(dir / "b.pem", dir / "a.0");                // a hash link to it
    // This certificate is in no expected list: a directory's subdirectories are not searched.
    fs::copy_file(certs.path("self.crt"), dir / "sub" / "nested.pem");
    std::ofstream(dir / "broken.pem") << "-----BEGIN CERTIFICATE-----\nAAEC\n";
    std::ofstream(dir / "notes.txt") << "not a certificate";

    const auto client = certs.der("client.crt");
    const auto ca = certs.der("ca.crt");
    const auto server = certs.der("server.crt");
    // The comparison is sensitive to order: files come before directories, so server precedes
    // client and ca. Naming the directory twice adds nothing, and sources that yield no
    // certificate give an empty list, not an error.
    const struct {
        RootSources sources;
        std::vector<DerCertificate> expected;
    } cases[] = {
        {{{certs.path("server.crt")}, {dir.string()}}, {server, client, ca}},
        {{{}, {dir.string(), dir.string()}}, {client, ca}},
        {{{certs.path("missing.pem"), certs.path("client.key")}, {certs.path("missing")}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load_root_certificates(c.sources), c.expected);
    }
}

TEST(SystemRootLoading, TheProcessWideListIsLoadedOnce) {
    // Bound by reference, since a copy would have its own address and the comparison below would
    // fail.
    const auto& first = system_root_certificates();
    EXPECT_EQ(&system_root_certificates(), &first);
}

}  // namespace
}  // namespace vorn
