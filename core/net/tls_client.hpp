// The TLS client side of one connection attempt: the client configuration
// (TLS 1.3 and 1.2, vorn's certificate verifier, the client certificate),
// and the handshake over an open TCP stream under a time limit.
//
// Besides the stream, an attempt reports what the session needs to decide
// what to tell the user: the certificate it refused and why, whether the
// certificate got in only through an accepted fingerprint, and whether a
// client certificate went out during a TLS 1.2 handshake, where it travels
// unencrypted. That report is valid whatever the handshake's outcome.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/net/server_name.hpp"
#include "core/net/settings/client_certificate.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"
#include "core/net/tls_error.hpp"
#include "core/net/tls_trust.hpp"
#include "core/runtime/timeout.hpp"

namespace vorn {

inline constexpr std::chrono::seconds kTlsHandshakeLimit{15};

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// What one TLS attempt is given.
struct TlsOptions {
    std::string host;                               // checked against the certificate
    std::vector<DerCertificate> trusted_roots;      // roots the user trusts for this server
    std::vector<std::string> trusted_fingerprints;  // certificates the user accepted
    bool strict = false;     // under a secure-transport policy: fingerprints do not count
    bool via_proxy = false;  // the stream is a proxy's tunnel
    CertifiedKeyPtr client_certificate{};  // offered when the server asks; may be null
};

// What the verifier and the client-certificate chooser recorded.
struct TlsReport {
    bool selected = false;  // the client certificate was sent
    bool verified = false;  // the handshake ran as TLS 1.2 up to the server's hello-done
    bool pinned = false;    // accepted only through an accepted fingerprint
    std::optional<UntrustedCertificate> rejected;

    bool client_certificate_tls12() const { return selected && verified; }
};

// The two flags a client configuration shares with the session.
struct TlsHandshakeFlags {
    std::atomic<bool> selected{false};
    std::atomic<bool> verified{false};
};

struct TlsCallbacks;

// An OpenSSL client context with vorn's verifier and observers installed.
// It serves one attempt: bind() ties it to that attempt's connection.
class TlsClientConfig {
public:
    TlsClientConfig(boost::asio::ssl::context context, std::shared_ptr<TlsCallbacks> callbacks);
    TlsClientConfig(TlsClientConfig&&) noexcept;
    TlsClientConfig& operator=(TlsClientConfig&&) noexcept;
    ~TlsClientConfig();

    boost::asio::ssl::context& context() { return m_context; }
    std::shared_ptr<const TlsHandshakeFlags> flags() const;

    // Sets the name for certificate checks and server name indication and
    // starts observing the connection's handshake.
    void bind(SSL* connection, const ServerName& name);
    // Stops observing: no callback of this configuration runs afterwards.
    void unbind(SSL* connection);

private:
    boost::asio::ssl::context m_context;
    std::shared_ptr<TlsCallbacks> m_callbacks;
};

// Installs `pinned` as the only certificate verification and, with a key,
// the client certificate the server may ask for.
Result<TlsClientConfig, TlsError> build_tls_client_config(std::shared_ptr<const Pinned> pinned,
                                                          CertifiedKeyPtr key);

using TlsConnectError = std::variant<TlsError, InvalidServerName, Elapsed>;

struct TlsAttempt {
    TlsReport report;
    Result<TlsStream, TlsConnectError> stream;
};

// Sets up trust for `options` and runs the client handshake over `socket`
// within `limit`. The system roots are loaded on `blocking_pool` the first
// time any attempt needs them.
boost::asio::awaitable<TlsAttempt> tls_connect(
    boost::asio::ip::tcp::socket socket, TlsOptions options,
    boost::asio::any_io_executor blocking_pool,
    std::chrono::steady_clock::duration limit = kTlsHandshakeLimit);

// How an attempt with a recorded refusal ends: StrictCertificateRejected
// under a secure-transport policy, else CertificateRejected (after the
// session told the user about the certificate). Nothing when none was
// recorded; then the handshake's own result decides.
using CertificateRejection = std::variant<CertificateRejected, StrictCertificateRejected>;
std::optional<CertificateRejection> certificate_rejection(const TlsReport& report, bool strict);

}  // namespace vorn
