// Reading trusted-root files. Certificates are public, so only the file
// buffer itself is wiped (by its type), not the DER copies.
#include "core/net/settings/trusted_roots_file.hpp"

#include "core/base/base64.hpp"
#include "core/net/settings/certificate_file.hpp"
#include "core/net/settings/pem.hpp"
#include "core/net/settings/trust_anchor.hpp"

namespace vorn {
namespace {

// Turns PEM text into checked DER certificates, and DER certificates into records for storage.
// Reading from a path only adds the absolute-path check and the limited read before handing the
// text to the same parser. Certificates are first collected and then checked, so a single unusable
// one refuses the whole text.
DerCertificate der_of(const SecretBuffer& bytes) {
    const auto view = bytes.view();
    return DerCertificate(view.begin(), view.end());
}

}  // namespace

Result<std::vector<DerCertificate>, CertificateFileError> read_trusted_roots_pem(
    std::string_view path) {
    if (!path.starts_with('/')) {
        return fail(CertificateFileError::UnreadableRootsFile);
    }
    auto text = read_limited_file(path, CertificateFileError::UnreadableRootsFile);
    if (!text) {
        return fail(text.error());
    }
    // The view points into text, which stays alive until the call returns; the resulting
    // certificates are copies made by der_of.
    return trusted_roots_from_pem(text->view());
}

Result<std::vector<DerCertificate>, CertificateFileError> trusted_roots_from_pem(
    std::string_view text) {
    auto blocks = read_pem_blocks(text);
    if (!blocks) {
        return fail(CertificateFileError::UnreadableRootsFile);
    }
    std::vector<DerCertificate> certificates;
    for (const PemBlock& block : *blocks) {
        if (block.label == "CERTIFICATE") {
            certificates.push_back(der_of(block.bytes));
        }
    }
    // Well-formed PEM holding only other labels, such as a private key, gets this far with nothing
    // collected.
    if (certificates.empty()) {
        return fail(CertificateFileError::UnreadableRootsFile);
    }
    for (const DerCertificate& der : certificates) {
        // The parsed certificate serves only as the verdict and is dropped; callers get the
        // original DER bytes.
        if (!read_trust_anchor(der)) {
            return fail(CertificateFileError::UnusableRoot);
        }
    }
    return certificates;
}

std::vector<TrustedRoot> trusted_roots_from_certificates(
    std::span<const DerCertificate> certificates) {
    std::vector<TrustedRoot> roots;
    roots.reserve(certificates.size());
    for (const DerCertificate& der : certificates) {
        roots.push_back({base64::encode(der), certificate_fingerprint(der)});
    }
    return roots;
}

}  // namespace vorn
