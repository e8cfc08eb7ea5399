// TLS attempts against openssl s_server, with certificates the openssl tool
// makes for each run: what vorn accepts (a test CA given as a trusted root or
// through SSL_CERT_FILE, a pinned self-signed certificate), what it refuses
// and with which recorded reason, strict transport, TLS 1.2 and 1.3 with a
// client certificate, the time limit and an unusable host name. A stream
// that was accepted must carry data: the server echoes a line reversed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/net/asio_byte_stream.hpp"
#include "core/net/tls_client.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_certificates.hpp"
#include "tests/support/text_files.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// Compared word for word with the reason in the report, so a change of wording in the client has
// to be made here too.
constexpr const char* kUnknownIssuer =
    "It is not signed by a certificate authority this computer trusts.";

// openssl s_server for one connection on a port of 127.0.0.1 it picks itself,
// answering each line with the line reversed.
class OpensslServer {
public:
    // Starts the server and returns only once its port is known, so a caller can connect straight
    // away; if that fails it throws with the server's error output. `certificate` is a base name:
    // "server" makes the server load server.crt and server.key from the test's certificates. With
    // "-naccept 1" the server takes a single connection, so each attempt needs an OpensslServer of
    // its own.
    OpensslServer(const TestCertificates& certs, const std::string& certificate,
                  const std::vector<std::string>& options) {
        std::vector<std::string> argv = {"/usr/bin/openssl",
                                         "s_server",
                                         "-accept",
                                         "127.0.0.1:0",
                                         "-naccept",
                                         "1",
                                         "-rev",
                                         "-cert",
                                         certs.path(certificate + ".crt"),
                                         "-key",
                                         certs.path(certificate + ".key")};
        // The caller's options join the fixed ones at the end, which lets a case choose the
        // protocol version, the ciphers and the client certificate policy.
        argv.insert(argv.end(), options.begin(), options.end());
        const auto out = m_dir.path() / "out";
        // Standard output goes to a file because the loop below learns the port by reading it; the
        // error file supplies the text of the exception.
        m_process.emplace(argv, std::vector<std::string>{}, out.string(),
                          (m_dir.path() / "err").string());
        // Readiness wait, bounded; the server prints "ACCEPT host:port" once it listens.
        for (int i = 0; i < 500 && m_port == 0 && m_process->running(); ++i) {
            // The whole file is read again on each round, up to 500 times with 20 ms between, so
            // about ten seconds in all. The loop ends sooner if the server exits, for instance
            // over an option it does not accept.
            const std::string text = read_file(out);
            if (const auto at = text.find("ACCEPT 127.0.0.1:"); at != std::string::npos) {
                m_port = static_cast<std::uint16_t>(std::stoi(text.substr(at + 17)));
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        if (m_port == 0) {
            throw FatalError("openssl s_server did not start: " + read_file(m_dir.path() / "err"));
        }
    }

    std::uint16_t port() const { return m_port; }

private:
    // Declared before the process so that it is destroyed after it: members go in reverse order,
    // and the server writes its output into this folder.
    test::TempFolder m_dir;
    std::optional<ChildProcess> m_process;
    // Zero means that the port is not known yet; a listening server never reports it, as port 0
    // only asks the system to pick one.
    std::uint16_t m_port = 0;
};

// What one attempt left behind. The report is filled in whether or not the attempt succeeded,
// `error` is set only when no stream came out of it, and `echoed` stays empty unless data came
// back.
struct Outcome {
    TlsReport report;
    std::optional<TlsConnectError> error;
    std::string echoed;  // the server's answer to "vorn"
};

// Connects over TCP to the loopback address, runs the TLS handshake on that socket within `limit`,
// then sends one line and collects the answer. Failures of the handshake and of the exchange after
// it come back in the Outcome, so the tests can look at the report either way.
asio::awaitable<Outcome> attempt_task(std::uint16_t port, TlsOptions options,
                                      asio::any_io_executor pool,
                                      std::chrono::steady_clock::duration limit) {
    tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
    TlsAttempt attempt = co_await tls_connect(std::move(socket), std::move(options), pool, limit);
    // The report is copied before the branch, since refused attempts are judged by it as well.
    Outcome outcome{attempt.report, std::nullopt, {}};
    if (!attempt.stream) {
        outcome.error = attempt.stream.error();
        co_return outcome;
    }
    auto stream = make_byte_stream(std::move(attempt.stream).value());
    const std::string line = "vorn\n";
    // A true result means that the write failed. The outcome then has no error but an empty echo,
    // so a test has to compare `echoed` to know that the connection really worked.
    if (co_await stream->write_all(asio::buffer(line))) {
        co_return outcome;
    }
    char buffer[64];
    // One read may bring only part of the answer, say "nr" and then "ov\n", so reading goes on
    // until the line end has arrived.
    while (outcome.echoed.find('\n') == std::string::npos) {
        const ReadOutcome read = co_await stream->read_some(asio::buffer(buffer));
        // An error, including the end of the stream, stops the loop and keeps what was read so
        // far; a partial line then fails the comparison with "nrov\n".
        if (read.error) {
            break;
        }
        outcome.echoed.append(buffer, read.size);
    }
    co_return outcome;
}

// Runs one attempt to its end on a runtime made just for it, so no runtime is shared between
// cases. The task runs on a strand, and the blocking executor is handed on to tls_connect as its
// pool.
Outcome attempt(std::uint16_t port, TlsOptions options,
                std::chrono::steady_clock::duration limit = kTlsHandshakeLimit) {
    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    return test::run_to_end(
        runtime.make_strand(),
        attempt_task(port, std::move(options), runtime.blocking_executor(), limit));
}

std::string lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char matters because tolower is undefined for negative values,
        // which a plain char can hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The certificates are made once for the suite and shared by its tests, which only read them.
class TlsHandshake : public ::testing::Test {
protected:
    // Both variables are cleared before the first attempt, so that certificates named in the
    // caller's environment cannot change which servers are trusted here.
    static void SetUpTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        s_certs = std::make_unique<TestCertificates>();
    }
    static void TearDownTestSuite() { s_certs.reset(); }
    static const TestCertificates& certs() { return *s_certs; }

    // Takes the file name with its extension, such as "self.crt", and computes the fingerprint
    // from the DER form with the client's own function, so the text has exactly the form the
    // client compares.
    static std::string fingerprint(const char* name) {
        return certificate_fingerprint(certs().der(name));
    }
    static CertifiedKeyPtr client_certificate() {
        return load_client_certificate(certs().path("client.crt"), certs().path("client.key"))
            .value();
    }

private:
    static inline std::unique_ptr<TestCertificates> s_certs;
};

// How a case must end. The two refusals share the same recorded reason and differ in the sentence
// that certificate_rejection gives.
enum class Ends { Connected, Rejected, StrictRejected };

// Each case meets a fresh server, and three results have to agree: the report, the rejection
// derived from it, and whether data passed.
TEST_F(TlsHandshake, JudgesServerCertificatesAsTheUserDecided) {
    const std::vector<DerCertificate> ca = {certs().der("ca.crt")};
    const struct {
        std::string name;
        std::string server;  // certificate and key base name
        std::string host;
        // An empty list leaves the decision to the system roots, which is what TlsSystemRoots
        // relies on.
        std::vector<DerCertificate> roots;
        std::vector<std::string> fingerprints;
        bool strict;
        bool via_proxy;
        Ends ends;
        // Empty when the report must hold no rejection. That includes a certificate accepted by
        // its fingerprint: the expired one then connects with no reason recorded.
        std::optional<std::string> reason;
        // True only where the fingerprint decided. A certificate that passes verification and is
        // also listed counts as verified, so "verified and also pinned" expects false.
        bool pinned;
    } cases[] = {
        {"test CA as a trusted root",
         "server",
         "localhost",
         ca,
         {},
         false,
         false,
         Ends::Connected,
         {},
         false},
        {"by address", "server", "127.0.0.1", ca, {}, false, false, Ends::Connected, {}, false},
        {"root store through a proxy",
         "server",
         "localhost",
         ca,
         {},
         false,
         true,
         Ends::Connected,
         {},
         false},
        {"verified and also pinned",
         "server",
         "localhost",
         ca,
         {fingerprint("server.crt")},
         false,
         false,
         Ends::Connected,
         {},
         false},
        {"self-signed",
         "self",
         "localhost",
         {},
         {},
         false,
         false,
         Ends::Rejected,
         kUnknownIssuer,
         false},
        {"self-signed, accepted fingerprint",
         "self",
         "localhost",
         {},
         {fingerprint("self.crt")},
         false,
         false,
         Ends::Connected,
         {},
         true},
        {"self-signed, accepted through a proxy",
         "self",
         "localhost",
         {},
         {fingerprint("self.crt")},
         false,
         true,
         Ends::Connected,
         {},
         true},
        {"self-signed, lower-case fingerprint",
         "self",
         "localhost",
         {},
         {lower(fingerprint("self.crt"))},
         false,
         false,
         Ends::Rejected,
         kUnknownIssuer,
         false},
        {"strict transport ignores the accepted fingerprint",
         "self",
         "localhost",
         {},
         {fingerprint("self.crt")},
         true,
         false,
         Ends::StrictRejected,
         kUnknownIssuer,
         false},
        {"expired",
         "expired",
         "localhost",
         ca,
         {},
         false,
         false,
         Ends::Rejected,
         "It has expired.",
         false},
        {"expired, accepted fingerprint",
         "expired",
         "localhost",
         ca,
         {fingerprint("expired.crt")},
         false,
         false,
         Ends::Connected,
         {},
         true},
        {"not valid yet",
         "future",
         "localhost",
         ca,
         {},
         false,
         false,
         Ends::Rejected,
         "It is not valid yet.",
         false},
        {"wrong host name",
         "otherhost",
         "localhost",
         ca,
         {},
         false,
         false,
         Ends::Rejected,
         "It was issued for another server name.",
         false},
        {"a trusted root that did not sign it",
         "server",
         "127.0.0.1",
         {certs().der("self.crt")},
         {},
         false,
         false,
         Ends::Rejected,
         kUnknownIssuer,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpensslServer server(certs(), c.server, {});
        // The options are filled by position, and `strict` and `via_proxy` are neighbouring bools:
        // swapping them would still compile and would test something else.
        const Outcome outcome = attempt(
            server.port(), TlsOptions{c.host, c.roots, c.fingerprints, c.strict, c.via_proxy, {}});
        EXPECT_EQ(outcome.report.pinned, c.pinned);
        EXPECT_EQ(outcome.report.rejected.has_value(), c.reason.has_value());
        // Guards the dereferences below; if only one side has a reason, the check above has
        // already recorded the failure.
        if (outcome.report.rejected && c.reason) {
            EXPECT_EQ(outcome.report.rejected->reason, *c.reason);
            EXPECT_EQ(outcome.report.rejected->fingerprint,
                      fingerprint((c.server + ".crt").c_str()));
        }
        // Derived from the report and the strict flag alone, without the connection error, so the
        // same reason can lead to either sentence.
        const auto rejection = certificate_rejection(outcome.report, c.strict);
        switch (c.ends) {
            case Ends::Connected:
                EXPECT_FALSE(outcome.error);
                EXPECT_FALSE(rejection);
                EXPECT_EQ(outcome.echoed, "nrov\n");
                break;
            case Ends::Rejected:
                EXPECT_TRUE(outcome.error);
                // An ASSERT, because the next line dereferences the optional. It leaves the whole
                // test, so later cases do not run after a failure here.
                ASSERT_TRUE(rejection);
                EXPECT_EQ(std::get<CertificateRejected>(*rejection).text(),
                          "The server's certificate is not trusted. Review it before connecting "
                          "again.");
                break;
            case Ends::StrictRejected:
                EXPECT_TRUE(outcome.error);
                ASSERT_TRUE(rejection);
                EXPECT_EQ(std::get<StrictCertificateRejected>(*rejection).text(),
                          "This server requires a verified secure connection (STS), and its "
                          "certificate could not be verified.");
                break;
        }
    }
}

// Checks what the report says about the client certificate for different server policies and
// protocol versions. The server's own certificate is good in each case, so none may record a
// rejection.
TEST_F(TlsHandshake, ReportsClientCertificatesSentUnderTls12) {
    const std::vector<DerCertificate> ca = {certs().der("ca.crt")};
    const std::string ca_file = certs().path("ca.crt");
    // Given to the server as its only CA file in the refusal case; it did not sign the client
    // certificate, so verification fails there.
    const std::string other_ca = certs().path("self.crt");
    const struct {
        std::string name;
        // With s_server, "-Verify" demands a client certificate while "-verify" only asks for one.
        // "-verify_return_error" turns a failed verification into a failed handshake; without it
        // the server would carry on.
        std::vector<std::string> server_options;
        bool with_certificate;
        bool connected;
        bool selected;
        // Expected true in the TLS 1.2 cases, even when no certificate was sent or the server
        // refused it, and false under TLS 1.3.
        bool verified;
        // The two cases that name a cipher use "rsaserver", because both suites need a server with
        // an RSA key.
        std::string server_certificate;
    } cases[] = {
        {"TLS 1.2, certificate required",
         {"-tls1_2", "-Verify", "1", "-CAfile", ca_file},
         true,
         true,
         true,
         true,
         "server"},
        // Both kinds of key exchange send the certificate; RSA key exchange
        // has no ServerKeyExchange message.
        {"TLS 1.2, ECDHE suite, certificate required",
         {"-tls1_2", "-Verify", "1", "-CAfile", ca_file, "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"},
         true,
         true,
         true,
         true,
         "rsaserver"},
        {"TLS 1.2, RSA key exchange, certificate required",
         {"-tls1_2", "-Verify", "1", "-CAfile", ca_file, "-cipher", "AES128-GCM-SHA256"},
         true,
         true,
         true,
         true,
         "rsaserver"},
        {"TLS 1.3, certificate required",
         {"-tls1_3", "-Verify", "1", "-CAfile", ca_file},
         true,
         true,
         true,
         false,
         "server"},
        {"TLS 1.2, no certificate asked for", {"-tls1_2"}, true, true, false, true, "server"},
        {"TLS 1.2, asked for, none configured",
         {"-tls1_2", "-verify", "1", "-CAfile", ca_file},
         false,
         true,
         false,
         true,
         "server"},
        // The certificate went out before the server refused it.
        {"TLS 1.2, certificate refused by the server",
         {"-tls1_2", "-Verify", "1", "-CAfile", other_ca, "-verify_return_error"},
         true,
         false,
         true,
         true,
         "server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpensslServer server(certs(), c.server_certificate, c.server_options);
        TlsOptions options{"localhost", ca, {}, false, false, {}};
        if (c.with_certificate) {
            options.client_certificate = client_certificate();
        }
        const Outcome outcome = attempt(server.port(), std::move(options));
        // Judged by the echoed line and not by the error, so a connection counts only if data went
        // both ways.
        EXPECT_EQ(outcome.echoed == "nrov\n", c.connected);
        EXPECT_EQ(outcome.report.selected, c.selected);
        EXPECT_EQ(outcome.report.verified, c.verified);
        // Both flags are needed: under TLS 1.3 a certificate is selected but not verified, and
        // with no request it is verified but not selected, so both give false.
        EXPECT_EQ(outcome.report.client_certificate_tls12(), c.selected && c.verified);
        EXPECT_FALSE(outcome.report.rejected);
    }
}

TEST_F(TlsHandshake, EndsAtTheTimeLimitOrAtAnUnusableHostName) {
    asio::io_context io;
    // Port 0 lets the system choose. The system completes TCP connections to a listening socket
    // without an accept call, so the connect succeeds and it is the TLS handshake that waits.
    tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});  // never answers
    const auto port = silent.local_endpoint().port();

    // A short limit replaces the default one, so the test need not wait out the full handshake
    // time.
    const Outcome waited = attempt(port, TlsOptions{"localhost", {}, {}, false, false, {}}, 200ms);
    ASSERT_TRUE(waited.error);
    EXPECT_TRUE(std::holds_alternative<Elapsed>(*waited.error));
    EXPECT_EQ(std::get<Elapsed>(*waited.error).text(), "deadline has elapsed");

    // Runs under the default limit against the same silent port, so an InvalidServerName here
    // shows that the name was refused without an answer from the server.
    const Outcome unnamed = attempt(port, TlsOptions{"not a host", {}, {}, false, false, {}});
    ASSERT_TRUE(unnamed.error);
    ASSERT_TRUE(std::holds_alternative<InvalidServerName>(*unnamed.error));
    EXPECT_EQ(std::get<InvalidServerName>(*unnamed.error).text(), "invalid dns name");

    // A trusted root that is no certificate ends a direct attempt before the handshake.
    const Outcome bad_root =
        attempt(port, TlsOptions{"localhost", {{0x30, 0x00}}, {}, false, false, {}});
    ASSERT_TRUE(bad_root.error);
    EXPECT_TRUE(std::holds_alternative<TlsError>(*bad_root.error));
}

// Runs in a process of its own (see CMakeLists.txt): the system roots are
// read once per process, so SSL_CERT_FILE must be set before anything
// reads them.
TEST(TlsSystemRoots, TrustsTheCertificatesOfSslCertFile) {
    // Uses its own certificates and not the TlsHandshake fixture, whose suite setup clears the
    // variable this test depends on.
    const TestCertificates certs;
    ::setenv("SSL_CERT_FILE", certs.path("ca.crt").c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    // Both routes run in the one process, after the variable is set, since the roots are read only
    // once.
    for (const bool via_proxy : {false, true}) {
        SCOPED_TRACE(via_proxy ? "through a proxy" : "direct");
        OpensslServer server(certs, "server", {});
        // No roots and no fingerprints are given, so acceptance can come only from the system
        // roots; `pinned` must therefore stay false.
        const Outcome outcome =
            attempt(server.port(), TlsOptions{"localhost", {}, {}, false, via_proxy, {}});
        EXPECT_FALSE(outcome.error);
        EXPECT_FALSE(outcome.report.rejected);
        EXPECT_FALSE(outcome.report.pinned);
        EXPECT_EQ(outcome.echoed, "nrov\n");
    }
}

}  // namespace
}  // namespace vorn::test
