// The certificate commands through the dispatcher, over a real profile and
// certificates made with openssl.
#include "app/commands/settings/certificate_commands.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/settings_command_test_support.hpp"
#include "tests/support/test_certificates.hpp"

namespace vorn {
namespace {

using test::OpenSettingsDispatchTest;

// The SHA-256 fingerprint openssl reports for a certificate file.
std::string openssl_fingerprint(const std::string& path) {
    // The command runs through the shell, where the single quotes keep a path with spaces as one
    // argument. The path must therefore contain no single quote itself.
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // SHA-256 prints as 32 hex pairs joined by 31 colons, 95 characters, so one line with its
    // label fits well inside 256 bytes. The zero fill leaves an empty string to work on if nothing
    // is read.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    EXPECT_TRUE(read);
    std::string text(line);
    // Keeps what follows the label. Without a '=' find gives npos, and npos + 1 wraps to 0, so the
    // whole text stays.
    text = text.substr(text.find('=') + 1);
    // The line end has to go, because the result is searched for inside one-line JSON replies and
    // compared with stored values.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The certificate path gets its quotes here, but key_json is inserted as it is: pass null or a
// string that already has its quotes.
std::string save_body(const std::string& id, const std::string& cert, const std::string& key_json) {
    return R"({"id": )" + id + R"(, "certPath": ")" + cert + R"(", "keyPath": )" + key_json + "}";
}

class CertificateCommandsTest : public OpenSettingsDispatchTest {
protected:
    // Sets up the three kinds of server the commands tell apart: 1 accepts client certificates, 2
    // has TLS off, and 3 is a network whose parent_id makes server 1 its bouncer.
    CertificateCommandsTest() {
        file.add_server(1, "Secure");
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect) "
            "VALUES (2, 'Plain', 'irc.example', 6667, 'me', 0, 0);"
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, parent_id, "
            "netid) VALUES (3, 'net', 'irc.example', 6697, 'me', 1, 0, 1, 'n3');");
    }

    // In SQL, joining text with NULL gives NULL, so each column is turned into the word null
    // first. A server with only a certificate reads "/x/client.pem null", one with neither reads
    // "null null".
    std::string paths(int id) const {
        return file.one(
            "SELECT coalesce(client_cert_path, 'null') || ' ' || "
            "coalesce(client_key_path, 'null') FROM servers WHERE id = " +
            std::to_string(id));
    }

    test::TestCertificates certificates;
};

TEST_F(CertificateCommandsTest, LoadsTrustedRootsFromAPemFile) {
    const std::string two = (certificates.dir() / "two.pem").string();
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the command reads it. The CA certificate goes in first, and the order check below relies on
    // that.
    std::ofstream(two) << certificates.text("ca.crt") << certificates.text("self.crt");

    const std::string loaded = call("load_trusted_roots", R"({"path": ")" + two + R"("})");
    const auto ca = loaded.find(openssl_fingerprint(certificates.path("ca.crt")));
    const auto self = loaded.find(openssl_fingerprint(certificates.path("self.crt")));
    ASSERT_NE(ca, std::string::npos) << loaded;
    ASSERT_NE(self, std::string::npos) << loaded;
    // Both values are positions in the reply text, so a smaller one for the CA shows that the
    // records keep the file's order.
    EXPECT_LT(ca, self);
    // rfind with start 0 can match only at the very beginning, so this checks that the reply is an
    // array whose first record starts with der.
    EXPECT_EQ(loaded.rfind(R"([{"der":")", 0), 0u);
    EXPECT_EQ(call("load_trusted_roots", R"({"path": ")" + two + R"("})"), loaded);

    const std::string big = (certificates.dir() / "big.pem").string();
    // The padding alone is 1024 * 1024 + 1 bytes. The file still starts with a good certificate,
    // so its size is what gets it refused.
    std::ofstream(big) << certificates.text("ca.crt") << std::string(1048577, '\n');
    const std::string refused = "error: Choose a readable PEM file with the certificate to trust.";
    // In turn: a relative path, a directory, the oversized file, and a PEM file that holds a key
    // but no certificate. All get the same answer.
    for (const std::string& path :
         {std::string("ca.crt"), certificates.dir().string(), big, certificates.path("ca.key")}) {
        EXPECT_EQ(call("load_trusted_roots", R"({"path": ")" + path + R"("})"), refused) << path;
    }
    const std::string link = (certificates.dir() / "link.pem").string();
    // The link leads to the same ca.crt that loads without trouble when named directly, so being a
    // symbolic link is the only reason left to refuse it.
    std::filesystem::create_symlink(certificates.path("ca.crt"), link);
    EXPECT_EQ(call("load_trusted_roots", R"({"path": ")" + link + R"("})"), refused);
    // Loading must leave no record behind in any server's details.
    EXPECT_EQ(file.one("SELECT count(*) FROM servers WHERE details LIKE '%der%'"), "0");
}

TEST_F(CertificateCommandsTest, SavesAndClearsAClientCertificate) {
    const auto crt = certificates.path("client.crt");
    const auto key = certificates.path("client.key");
    EXPECT_EQ(call("save_client_certificate", save_body("1", crt, "\"" + key + "\"")), "null");
    EXPECT_EQ(paths(1), crt + " " + key);

    // A blank key path means the key is in the certificate file.
    const auto combined = certificates.path("client_combined.pem");
    // The blank path is stored as NULL, not as spaces, and it replaces the key path from the save
    // before, so no old key stays paired with the new certificate.
    EXPECT_EQ(call("save_client_certificate", save_body("1", combined, R"("   ")")), "null");
    EXPECT_EQ(paths(1), combined + " null");

    EXPECT_EQ(call("clear_client_certificate", R"({"id": 1})"), "null");
    EXPECT_EQ(paths(1), "null null");
    // Clearing twice succeeds, since the server exists and is already in the wanted state. An
    // unknown id is an error instead of a silent success.
    EXPECT_EQ(call("clear_client_certificate", R"({"id": 1})"), "null");
    EXPECT_EQ(call("clear_client_certificate", R"({"id": 9})"), "error: Server not found.");
}

TEST_F(CertificateCommandsTest, RefusesAClientCertificateBeforeStoringIt) {
    const auto crt = certificates.path("client.crt");
    const auto key = "\"" + certificates.path("client.key") + "\"";
    struct Case {
        std::string body;
        const char* answer;
    };
    // The first four fail on the files or their paths, with server 1 otherwise able to take a
    // certificate. The last three use a good pair and fail on the server: 2 has no TLS, 3 exists
    // but is a network under a bouncer and is answered like the unknown 9.
    const Case cases[] = {
        {save_body("1", crt, "\"" + certificates.path("other.key") + "\""),
         "error: Choose a valid PEM client certificate and matching private key."},
        {save_body("1", certificates.path("missing.crt"), "null"),
         "error: Could not read the client certificate or key file."},
        {save_body("1", "client.crt", key),
         "error: Choose the full path of the client certificate and key files."},
        {save_body("1", crt, R"("client.key")"),
         "error: Choose the full path of the client certificate and key files."},
        {save_body("2", crt, key), "error: A client certificate requires a secure TLS connection."},
        {save_body("3", crt, key), "error: Server not found."},
        {save_body("9", crt, key), "error: Server not found."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("save_client_certificate", c.body), c.answer) << c.body;
    }
    // One look after all the refusals is enough, because a path stored by any of them would still
    // be there.
    for (int id : {1, 2, 3}) {
        EXPECT_EQ(paths(id), "null null") << id;
    }
}

TEST_F(CertificateCommandsTest, TrustsAReviewedFingerprint) {
    const std::string fingerprint = openssl_fingerprint(certificates.path("self.crt"));
    std::string lower = fingerprint;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto trusted = [&](int id) {
        return file.one(
            "SELECT json_extract(details, '$.trustedCertificates') FROM servers "
            "WHERE id = " +
            std::to_string(id));
    };
    // A fingerprint in lower case is accepted and stored in the upper-case form openssl prints.
    EXPECT_EQ(call("trust_certificate", R"({"id": 1, "fingerprint": ")" + lower + R"("})"), "null");
    EXPECT_EQ(trusted(1), R"([")" + fingerprint + R"("])");
    // A network's connections use its bouncer's decisions.
    EXPECT_EQ(call("trust_certificate", R"({"id": 3, "fingerprint": ")" + fingerprint + R"("})"),
              "null");
    // The id was 3, yet the list read is that of server 1. It still has one entry, so trusting the
    // same fingerprint again adds no duplicate.
    EXPECT_EQ(trusted(1), R"([")" + fingerprint + R"("])");

    EXPECT_EQ(call("trust_certificate", R"({"id": 1, "fingerprint": "AB:CD"})"),
              "error: A trusted certificate's fingerprint is not valid.");
    // The fingerprint is as malformed as in the call before, but the missing server is what gets
    // reported.
    EXPECT_EQ(call("trust_certificate", R"({"id": 9, "fingerprint": "AB:CD"})"),
              "error: This server no longer exists.");
    EXPECT_EQ(trusted(1), R"([")" + fingerprint + R"("])");
}

}  // namespace
}  // namespace vorn
