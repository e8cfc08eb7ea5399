// Pinned and the reasons for refused certificates. The fingerprint is
// computed only after the inner verifier refused, so accepted certificates
// cost no digest.
#include "core/net/tls_trust.hpp"

#include <algorithm>
#include <utility>

#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {

std::string_view CertificateCheckError::description() const {
    return X509_verify_cert_error_string(code);
}

// The kinds decide what Pinned may do: rejection_reason gives a sentence for some and nothing for
// Revoked and NotACertificateProblem, and without a sentence a refusal is neither recorded nor
// overridden by a fingerprint.
InvalidCertificateKind classify_verify_error(int code) {
    switch (code) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return InvalidCertificateKind::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return InvalidCertificateKind::NotValidYet;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return InvalidCertificateKind::UnknownIssuer;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return InvalidCertificateKind::NotValidForName;
        case X509_V_ERR_CERT_REVOKED:
            return InvalidCertificateKind::Revoked;
        // X509_V_ERR_UNSPECIFIED is also the default code of CertificateCheckError, so an error
        // that was never given a code falls here and cannot be pinned.
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_OUT_OF_MEM:
            return InvalidCertificateKind::NotACertificateProblem;
        // An unlisted code becomes Other, which has a sentence and so can be pinned. A code that
        // must never be pinned needs its own case above.
        default:
            return InvalidCertificateKind::Other;
    }
}

std::optional<std::string> rejection_reason(const CertificateCheckError& error) {
    switch (classify_verify_error(error.code)) {
        case InvalidCertificateKind::Expired:
            return "It has expired.";
        case InvalidCertificateKind::NotValidYet:
            return "It is not valid yet.";
        case InvalidCertificateKind::UnknownIssuer:
            return "It is not signed by a certificate authority this computer trusts.";
        case InvalidCertificateKind::NotValidForName:
            return "It was issued for another server name.";
        case InvalidCertificateKind::Other:
            return "It could not be verified (" + std::string(error.description()) + ").";
        case InvalidCertificateKind::Revoked:
        case InvalidCertificateKind::NotACertificateProblem:
            break;
    }
    return std::nullopt;
}

std::string certificate_fingerprint(X509* certificate) {
    // With a null pointer passed in, i2d_X509 allocates the buffer itself, and it has to be
    // released with OPENSSL_free. On failure the length is zero or negative, and the result is an
    // empty string.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        return {};
    }
    std::string fingerprint = certificate_fingerprint(
        std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return fingerprint;
}

Pinned::Pinned(CertificateVerifierPtr inner, std::vector<std::string> trusted,
               std::shared_ptr<RejectedSlot> rejected, std::shared_ptr<std::atomic<bool>> pinned)
    : m_inner(std::move(inner)),
      m_trusted(std::move(trusted)),
      m_rejected(std::move(rejected)),
      m_pinned(std::move(pinned)) {}

// The inner verdict comes first and an acceptance is returned unchanged, without touching the flag
// or the slot. Only a refusal with a reason reaches the fingerprint comparison.
Result<void, CertificateCheckError> Pinned::verify_server_certificate(
    X509* end_entity, STACK_OF(X509) * intermediates, const ServerName& name) const {
    auto checked = m_inner->verify_server_certificate(end_entity, intermediates, name);
    if (checked) {
        return checked;
    }
    // This test must stay ahead of the fingerprint lookup, since it is what keeps a revoked
    // certificate out even when its fingerprint is in m_trusted.
    const auto reason = rejection_reason(checked.error());
    if (!reason) {
        return checked;  // revoked, or not about the certificate at all
    }
    std::string fingerprint = certificate_fingerprint(end_entity);
    // Exact text: fingerprints are produced and stored in upper case.
    if (!fingerprint.empty() &&
        std::find(m_trusted.begin(), m_trusted.end(), fingerprint) != m_trusted.end()) {
        // The flag is only ever set here, not cleared, so whoever shares it has to supply a fresh
        // or reset one for each attempt.
        m_pinned->store(true);
        return {};
    }
    // The slot is a side record: when try_lock gives no guard, the refusal below is returned all
    // the same. The fingerprint is moved out here, which is fine because the comparison is already
    // done.
    if (auto slot = m_rejected->try_lock()) {
        **slot = UntrustedCertificate{std::move(fingerprint), *reason};
    }
    return checked;
}

}  // namespace vorn
