// Strict decoding of stored trusted roots. The bytes are not parsed as a
// certificate here; the TLS set-up deals with one that is no certificate.
#include "core/net/settings/trusted_root_decoding.hpp"

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"

namespace vorn {

std::string_view describe(CertificateError error) {
    switch (error) {
        case CertificateError::BadStoredRoots:
            break;
    }
    return "The trusted certificates could not be read. Choose the file again.";
}

std::string certificate_fingerprint(std::span<const std::uint8_t> der) {
    return to_fingerprint(sha256(der));
}

Result<DerCertificate, CertificateError> decode_trusted_root(const TrustedRoot& root) {
    auto der = base64::decode(root.der);
    if (!der || certificate_fingerprint(*der) != root.sha256) {
        return fail(CertificateError::BadStoredRoots);
    }
    return std::move(*der);
}

Result<std::vector<DerCertificate>, CertificateError> decode_trusted_roots(
    std::span<const TrustedRoot> roots) {
    std::vector<DerCertificate> certificates;
    certificates.reserve(roots.size());
    for (const TrustedRoot& root : roots) {
        auto der = decode_trusted_root(root);
        if (!der) {
            return fail(der.error());
        }
        certificates.push_back(std::move(der).value());
    }
    return certificates;
}

}  // namespace vorn
