// OpenSSL client set-up. The certificate check replaces OpenSSL's own chain
// verification entirely (the cert-verify callback), so Pinned is the only
// judge. OpenSSL has no hook around the TLS 1.2 handshake or the client
// certificate choice, so both are observed from the handshake messages
// instead: a handshake that negotiated TLS 1.2 is marked when the server's
// ServerHelloDone arrives (OpenSSL processes messages in order and stops at
// a bad ServerKeyExchange signature; suites with RSA key exchange have no
// ServerKeyExchange at all, yet send the client certificate just the same),
// and the client certificate was chosen when the client's Certificate
// message carries one (OpenSSL sends an empty one when the key cannot sign
// with any scheme the server accepts).
#include "core/net/tls_client.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "core/net/root_verifiers.hpp"
#include "core/net/system_roots.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

// Watches for a handshake that runs as TLS 1.2.
class Tls12Witness {
public:
    explicit Tls12Witness(std::shared_ptr<TlsHandshakeFlags> flags) : m_flags(std::move(flags)) {}

    void received(int type, int version) {
        if (version == TLS1_2_VERSION && type == SSL3_MT_SERVER_DONE) {
            m_flags->verified.store(true);
        }
    }

private:
    std::shared_ptr<TlsHandshakeFlags> m_flags;
};

// The client certificate the configuration offers, and whether it went out.
class TrackedClientCertificate {
public:
    TrackedClientCertificate(CertifiedKeyPtr key, std::shared_ptr<TlsHandshakeFlags> flags)
        : m_key(std::move(key)), m_flags(std::move(flags)) {}

    bool install(SSL_CTX* context) const {
        if (!m_key) {
            return true;
        }
        STACK_OF(X509)* chain = sk_X509_new_null();
        if (chain == nullptr) {
            return false;
        }
        bool ok = true;
        for (std::size_t i = 1; i < m_key->chain.size() && ok; ++i) {
            ok = sk_X509_push(chain, m_key->chain[i].get()) > 0;
        }
        // OpenSSL takes its own references to the certificates and the key.
        ok = ok && SSL_CTX_use_cert_and_key(context, m_key->chain.front().get(), m_key->key.get(),
                                            chain, 1) == 1;
        sk_X509_free(chain);
        return ok;
    }

    void sent_certificate_message(const unsigned char* message, std::size_t size, int version) {
        std::size_t at = 4;  // handshake type and length
        if (version == TLS1_3_VERSION) {
            if (size < at + 1) {
                return;
            }
            at += 1 + message[at];  // certificate request context
        }
        if (m_key && size >= at + 3 && (message[at] | message[at + 1] | message[at + 2]) != 0) {
            m_flags->selected.store(true);
        }
    }

private:
    CertifiedKeyPtr m_key;
    std::shared_ptr<TlsHandshakeFlags> m_flags;
};

struct TlsCallbacks {
    std::shared_ptr<const Pinned> verifier;
    std::shared_ptr<TlsHandshakeFlags> flags;
    Tls12Witness witness;
    TrackedClientCertificate tracked;
    ServerName name;
};

namespace {

int verify_certificate(X509_STORE_CTX* store_context, void* argument) {
    const auto* callbacks = static_cast<const TlsCallbacks*>(argument);
    if (callbacks == nullptr) {
        X509_STORE_CTX_set_error(store_context, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    auto checked = callbacks->verifier->verify_server_certificate(
        X509_STORE_CTX_get0_cert(store_context), X509_STORE_CTX_get0_untrusted(store_context),
        callbacks->name);
    X509_STORE_CTX_set_error(store_context, checked ? X509_V_OK : checked.error().code);
    return checked ? 1 : 0;
}

// A configuration whose attempt is over refuses every further check.
int refuse_certificate(X509_STORE_CTX* store_context, void*) {
    X509_STORE_CTX_set_error(store_context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

void observe_message(int write_p, int, int content_type, const void* buffer, std::size_t size,
                     SSL* connection, void* argument) {
    if (content_type != SSL3_RT_HANDSHAKE || size < 4 || argument == nullptr) {
        return;
    }
    auto* callbacks = static_cast<TlsCallbacks*>(argument);
    const auto* message = static_cast<const unsigned char*>(buffer);
    const int version = SSL_version(connection);
    if (write_p == 0) {
        callbacks->witness.received(message[0], version);
    } else if (message[0] == SSL3_MT_CERTIFICATE) {
        callbacks->tracked.sent_certificate_message(message, size, version);
    }
}

// A cancelled handshake throws, so that the time limit (or the caller's own
// cancellation) decides the outcome rather than the aborted operation.
asio::awaitable<boost::system::error_code> run_handshake(TlsStream& stream) {
    auto [error] = co_await stream.async_handshake(ssl::stream_base::client,
                                                   asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::operation_aborted) {
        throw boost::system::system_error(error);
    }
    co_return error;
}

TlsReport read_report(const TlsHandshakeFlags& flags, const std::atomic<bool>& pinned,
                      RejectedSlot& rejected) {
    TlsReport report;
    report.selected = flags.selected.load();
    report.verified = flags.verified.load();
    report.pinned = pinned.load();
    if (auto slot = rejected.try_lock()) {
        report.rejected = std::exchange(**slot, std::nullopt);
    }
    return report;
}

// The inner verifier: the system verifier for direct connections, the
// root-store verifier through a proxy.
asio::awaitable<Result<CertificateVerifierPtr, TlsError>> build_inner_verifier(
    const TlsOptions& options, asio::any_io_executor blocking_pool) {
    const auto* system_roots =
        co_await run_blocking(std::move(blocking_pool), [] { return &system_root_certificates(); });
    if (options.via_proxy) {
        co_return build_root_verifier(*system_roots, options.trusted_roots);
    }
    co_return build_system_verifier(*system_roots, options.trusted_roots);
}

}  // namespace

TlsClientConfig::TlsClientConfig(ssl::context context, std::shared_ptr<TlsCallbacks> callbacks)
    : m_context(std::move(context)), m_callbacks(std::move(callbacks)) {}
TlsClientConfig::TlsClientConfig(TlsClientConfig&&) noexcept = default;
TlsClientConfig& TlsClientConfig::operator=(TlsClientConfig&&) noexcept = default;
TlsClientConfig::~TlsClientConfig() = default;

std::shared_ptr<const TlsHandshakeFlags> TlsClientConfig::flags() const {
    return m_callbacks->flags;
}

void TlsClientConfig::bind(SSL* connection, const ServerName& name) {
    m_callbacks->name = name;
    if (!name.is_address) {
        SSL_set_tlsext_host_name(connection, name.text.c_str());
    }
    SSL_set_msg_callback(connection, observe_message);
    SSL_set_msg_callback_arg(connection, m_callbacks.get());
}

void TlsClientConfig::unbind(SSL* connection) {
    SSL_set_msg_callback(connection, nullptr);
    SSL_set_msg_callback_arg(connection, nullptr);
    SSL_CTX_set_cert_verify_callback(m_context.native_handle(), refuse_certificate, nullptr);
}

Result<TlsClientConfig, TlsError> build_tls_client_config(std::shared_ptr<const Pinned> pinned,
                                                          CertifiedKeyPtr key) {
    ssl::context context(ssl::context::tls_client);
    SSL_CTX* native = context.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
        return fail(take_library_error("no TLS 1.2 or 1.3 support"));
    }
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION);
    auto flags = std::make_shared<TlsHandshakeFlags>();
    auto callbacks = std::make_shared<TlsCallbacks>(TlsCallbacks{
        std::move(pinned), flags, Tls12Witness(flags), TrackedClientCertificate(key, flags), {}});
    if (!callbacks->tracked.install(native)) {
        return fail(take_library_error("cannot use the client certificate"));
    }
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(native, verify_certificate, callbacks.get());
    return TlsClientConfig(std::move(context), std::move(callbacks));
}

asio::awaitable<TlsAttempt> tls_connect(asio::ip::tcp::socket socket, TlsOptions options,
                                        asio::any_io_executor blocking_pool,
                                        std::chrono::steady_clock::duration limit) {
    auto inner = co_await build_inner_verifier(options, std::move(blocking_pool));
    if (!inner) {
        co_return TlsAttempt{{}, fail(TlsConnectError(std::move(inner).error()))};
    }
    auto rejected = std::make_shared<RejectedSlot>(kRejectedSlotLockPoisoned);
    auto pinned = std::make_shared<std::atomic<bool>>(false);
    auto verifier = std::make_shared<const Pinned>(
        std::move(inner).value(),
        options.strict ? std::vector<std::string>{} : std::move(options.trusted_fingerprints),
        rejected, pinned);
    auto config = build_tls_client_config(std::move(verifier), options.client_certificate);
    if (!config) {
        co_return TlsAttempt{{}, fail(TlsConnectError(std::move(config).error()))};
    }
    auto name = make_server_name(options.host);
    if (!name) {
        co_return TlsAttempt{{}, fail(TlsConnectError(name.error()))};
    }
    TlsStream stream(std::move(socket), config->context());
    config->bind(stream.native_handle(), *name);
    auto handshake = co_await timeout(limit, run_handshake(stream));
    config->unbind(stream.native_handle());

    TlsAttempt attempt{read_report(*config->flags(), *pinned, *rejected), fail(Elapsed{})};
    if (!handshake) {
        co_return attempt;
    }
    if (*handshake) {
        attempt.stream = fail(TlsConnectError(TlsError{handshake->message()}));
    } else {
        attempt.stream = std::move(stream);
    }
    co_return attempt;
}

std::optional<CertificateRejection> certificate_rejection(const TlsReport& report, bool strict) {
    if (!report.rejected) {
        return std::nullopt;
    }
    if (strict) {
        return CertificateRejection(StrictCertificateRejected{});
    }
    return CertificateRejection(CertificateRejected{});
}

}  // namespace vorn
