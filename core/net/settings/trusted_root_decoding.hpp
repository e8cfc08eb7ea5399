// Turning stored trusted roots back into DER certificates for a connection.
//
// A stored root is used only when its base64 decodes strictly and the
// fingerprint of the decoded bytes equals the stored one byte for byte; one
// bad entry makes the whole list unusable, so a tampered or damaged profile
// never widens what a connection trusts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/net/settings/trusted_root.hpp"

namespace vorn {

using DerCertificate = std::vector<std::uint8_t>;

enum class CertificateError {
    BadStoredRoots,  // a stored root does not decode or match its fingerprint
};

// The sentence shown for the error.
std::string_view describe(CertificateError error);

// SHA-256 of the certificate's DER bytes as 32 upper-case hex pairs joined by
// ":" (95 characters).
std::string certificate_fingerprint(std::span<const std::uint8_t> der);

Result<DerCertificate, CertificateError> decode_trusted_root(const TrustedRoot& root);

// The certificates in list order, or BadStoredRoots at the first bad entry.
Result<std::vector<DerCertificate>, CertificateError> decode_trusted_roots(
    std::span<const TrustedRoot> roots);

}  // namespace vorn
