// The inner certificate verifiers: chain building to a root of an OpenSSL
// certificate store with validity period, purpose and server name checks,
// and NoRoots for when no root at all is known.
//
// Direct connections use the system verifier: the system roots plus the
// roots the user trusts for the server, where a trusted root that cannot be
// used ends the attempt. Connections through a proxy use the root-store
// verifier, which skips unusable certificates silently and falls back to
// NoRoots when nothing is left, so that only an accepted fingerprint can
// then let a connection through.
#pragma once

#include <span>

#include "core/base/result.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"
#include "core/net/tls_error.hpp"
#include "core/net/tls_trust.hpp"

namespace vorn {

class NoRoots final : public CertificateVerifier {
public:
    std::string_view debug_form() const override { return "NoRoots"; }
    Result<void, CertificateCheckError> verify_server_certificate(
        X509* end_entity, STACK_OF(X509) * intermediates, const ServerName& name) const override;
};

Result<CertificateVerifierPtr, TlsError> build_system_verifier(
    std::span<const DerCertificate> system_roots, std::span<const DerCertificate> extra_roots);

Result<CertificateVerifierPtr, TlsError> build_root_verifier(
    std::span<const DerCertificate> system_roots, std::span<const DerCertificate> trusted_roots);

}  // namespace vorn
