// The PEM file the user picks as the certificate to trust for one server:
// read under the certificate file rules, checked certificate by certificate,
// and turned into the TrustedRoot records the profile keeps.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/net/settings/certificate_file_error.hpp"
#include "core/net/settings/trusted_root.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {

// The file's certificates in file order. The path must be absolute. Fails
// with UnreadableRootsFile (path, file, PEM text, no certificate) or
// UnusableRoot (a certificate that cannot be a trust anchor). Blocking.
Result<std::vector<DerCertificate>, CertificateFileError> read_trusted_roots_pem(
    std::string_view path);

// The "CERTIFICATE" blocks of PEM text, each checked as a trust anchor;
// blocks with other labels are skipped.
Result<std::vector<DerCertificate>, CertificateFileError> trusted_roots_from_pem(
    std::string_view text);

// One record per certificate, in order: padded base64 and the fingerprint.
std::vector<TrustedRoot> trusted_roots_from_certificates(
    std::span<const DerCertificate> certificates);

}  // namespace vorn
