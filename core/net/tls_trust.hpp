// How vorn judges a server's certificate: an inner verifier (the system's
// roots plus the roots the user trusts for the server) wrapped in Pinned,
// which lets a certificate through when the inner verifier refused it for a
// pinnable reason and its fingerprint is one the user accepted, and which
// otherwise records the refused certificate with a sentence saying why.
//
// The records are shared with the session: the rejected slot (the last
// refused certificate of the attempt) and the pinned flag (the certificate
// got in only through an accepted fingerprint). Revoked certificates and
// failures that are not about the certificate are never recorded and never
// accepted by fingerprint.
#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/poisoning_lock.hpp"
#include "core/base/result.hpp"
#include "core/irc/session_state.hpp"
#include "core/net/server_name.hpp"

namespace vorn {

// The last certificate a TLS attempt refused (UntrustedCertificate, the
// record the state keeps) with the reason.
inline constexpr const char* kRejectedSlotLockPoisoned = "rejected certificate lock poisoned";

using RejectedSlot = PoisoningLock<std::optional<UntrustedCertificate>>;

// The attempt ended because the certificate was refused.
struct CertificateRejected {
    static constexpr std::string_view kText =
        "The server's certificate is not trusted. Review it before connecting again.";
    std::string_view text() const { return kText; }
    friend bool operator==(const CertificateRejected&, const CertificateRejected&) = default;
};

// The same under a secure-transport policy, where fingerprints do not count.
struct StrictCertificateRejected {
    static constexpr std::string_view kText =
        "This server requires a verified secure connection (STS), and its certificate could not "
        "be verified.";
    std::string_view text() const { return kText; }
    friend bool operator==(const StrictCertificateRejected&,
                           const StrictCertificateRejected&) = default;
};

// A certificate check that failed: OpenSSL's verification error code.
struct CertificateCheckError {
    int code = X509_V_ERR_UNSPECIFIED;

    // OpenSSL's own description of the code.
    std::string_view description() const;
    friend bool operator==(const CertificateCheckError&, const CertificateCheckError&) = default;
};

enum class InvalidCertificateKind {
    Expired,
    NotValidYet,
    UnknownIssuer,
    NotValidForName,
    Revoked,
    Other,
    NotACertificateProblem,  // e.g. out of memory: never recorded, never pinned
};

InvalidCertificateKind classify_verify_error(int code);

// The one-sentence reason shown for a refused certificate, or nothing when
// the failure is never recorded (revoked, or not about the certificate).
std::optional<std::string> rejection_reason(const CertificateCheckError& error);

// Checks the chain a server presented. Implementations are immutable and may
// be called from any thread.
class CertificateVerifier {
public:
    virtual ~CertificateVerifier() = default;
    virtual std::string_view debug_form() const = 0;
    virtual Result<void, CertificateCheckError> verify_server_certificate(
        X509* end_entity, STACK_OF(X509) * intermediates, const ServerName& name) const = 0;
};

using CertificateVerifierPtr = std::shared_ptr<const CertificateVerifier>;

class Pinned final : public CertificateVerifier {
public:
    Pinned(CertificateVerifierPtr inner, std::vector<std::string> trusted,
           std::shared_ptr<RejectedSlot> rejected, std::shared_ptr<std::atomic<bool>> pinned);

    std::string_view debug_form() const override { return m_inner->debug_form(); }
    Result<void, CertificateCheckError> verify_server_certificate(
        X509* end_entity, STACK_OF(X509) * intermediates, const ServerName& name) const override;

private:
    CertificateVerifierPtr m_inner;
    std::vector<std::string> m_trusted;
    std::shared_ptr<RejectedSlot> m_rejected;
    std::shared_ptr<std::atomic<bool>> m_pinned;
};

// The fingerprint of a parsed certificate's DER bytes.
std::string certificate_fingerprint(X509* certificate);

}  // namespace vorn
