// Throw-away certificates for the TLS tests, made with the openssl command
// line tool in a private temporary folder: a test CA, server
// certificates for localhost and 127.0.0.1 (valid, expired, not valid yet,
// for another name, self-signed), client certificates with their keys in
// several encodings, and a few files that are deliberately wrong.
//
// Header-only, so unit tests can use it without the integration support
// library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vorn::test {

// The constructor makes all the files at once and the accessors only read them. The paths are good
// only while the object lives, since its folder goes with it.
class TestCertificates {
public:
    TestCertificates() {
        const std::string script = path("make.sh");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before sh reads it.
        std::ofstream(script) << kScript;
        const std::string command =
            "sh '" + script + "' '" + dir().string() + "' >'" + path("make.log") + "' 2>&1";
        // The script runs under set -e, so a failing openssl step ends it with a nonzero status.
        // The log is copied into the exception text before m_dir, already built, is destroyed and
        // removes the folder.
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl failed making test certificates: " +
                                     text("make.log"));
        }
    }
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::filesystem::path& dir() const { return m_dir.path(); }
    // Only joins the name to the folder; whether the file exists is not checked.
    std::string path(std::string_view name) const { return (dir() / name).string(); }

    // A file that cannot be opened gives an empty string, which der() relies on to notice a
    // missing one.
    std::string text(std::string_view name) const {
        std::ifstream in(dir() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The DER bytes of the certificate file `name` (e.g. "server.crt").
    std::vector<std::uint8_t> der(std::string_view name) const {
        // The suffix is added to the full file name: "server.crt" is read from "server.crt.der".
        // Only names ending in .crt have such a file, so asking for a key throws.
        const std::string bytes = text(std::string(name) + ".der");
        if (bytes.empty()) {
            throw std::runtime_error("no DER form of " + std::string(name));
        }
        return {bytes.begin(), bytes.end()};
    }

private:
    // Runs with the folder as $1. The issue function signs with the test CA and makes a P-256 key
    // only if NAME.key is not there yet, which is why rsa.key is copied to rsaserver.key before
    // that certificate is issued. Setting unique_subject to no lets several certificates share the
    // subject /CN=localhost. The raw string leaves \n in the extension texts as two characters,
    // and printf %b turns them into line breaks. The DER loop must stay last so that it covers
    // every .crt; for client_chain.crt it converts only the first certificate, the client's.
    static constexpr const char* kScript = R"SH(
set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.crt -days 30 -subj "/CN=vorn test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
printf '%s\n' '[ca]' 'default_ca = test' '[test]' 'dir = .' 'database = index.txt' \
  'new_certs_dir = .' 'serial = serial' 'default_md = sha256' 'policy = any' \
  'unique_subject = no' '[any]' 'commonName = supplied' >ca.cnf
: >index.txt
echo 1000 >serial
# issue NAME SUBJECT EXTENSIONS DATE-OPTIONS...
issue() {
  name=$1 subject=$2 ext=$3
  shift 3
  [ -e "$name.key" ] || key "$name.key"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "$subject"
  printf '%b' "$ext" >"$name.ext"
  openssl ca -batch -notext -config ca.cnf -cert ca.crt -keyfile ca.key -in "$name.csr" \
    -out "$name.crt" -extfile "$name.ext" "$@"
}
server_ext="subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
issue server "/CN=localhost" "$server_ext" -days 30
issue expired "/CN=localhost" "$server_ext" -startdate 20200101000000Z -enddate 20200201000000Z
issue future "/CN=localhost" "$server_ext" -startdate 20990101000000Z -enddate 20991231000000Z
issue otherhost "/CN=other.example" \
  "subjectAltName=DNS:other.example\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n" -days 30
issue client "/CN=vorn-client" "extendedKeyUsage=clientAuth\nbasicConstraints=CA:FALSE\n" -days 30
key self.key
openssl req -x509 -new -key self.key -out self.crt -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -addext "basicConstraints=CA:FALSE"
key other.key
# The client key in each encoding a key file may hold.
openssl ec -in client.key -out client_sec1.key
openssl pkcs8 -topk8 -in client.key -out client_encrypted.key -passout pass:vorn-test
openssl ec -in client.key -out client_legacy_encrypted.key -aes128 -passout pass:vorn-test
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
openssl rsa -in rsa.key -traditional -out rsa_pkcs1.key
openssl req -x509 -new -key rsa.key -out rsa.crt -days 30 -subj "/CN=vorn-rsa-client"
# A server certificate with an RSA key, for suites with RSA key exchange.
cp rsa.key rsaserver.key
issue rsaserver "/CN=localhost" "$server_ext" -days 30
cat client.crt client.key >client_combined.pem
cat client.crt ca.crt >client_chain.crt
cat server.key ca.crt >key_then_ca.pem
for c in *.crt; do openssl x509 -in "$c" -outform DER -out "$c.der"; done
)SH";

    // Built before the constructor body runs, so the script already has a folder to be written to.
    test::TempFolder m_dir;
};

}  // namespace vorn::test
