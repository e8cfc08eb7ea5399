// Trust-anchor reading over OpenSSL's certificate parser.
#include "core/net/settings/trust_anchor.hpp"

#include <openssl/x509v3.h>

namespace vorn {

// Parses the DER bytes and gives the certificate back only when each part a trust anchor needs can
// be read.
X509Ptr read_trust_anchor(std::span<const std::uint8_t> der) {
    X509Ptr certificate = parse_certificate(der);
    if (!certificate || X509_get_subject_name(certificate.get()) == nullptr ||
        X509_get_X509_PUBKEY(certificate.get()) == nullptr) {
        return nullptr;
    }
    int critical = 0;
    auto* constraints = static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(certificate.get(), NID_name_constraints, &critical, nullptr));
    if (constraints != nullptr) {
        // Only readability matters, so the decoded copy is freed at once. Without one, critical is
        // -1 for an absent extension and -2 for a repeated one.
        NAME_CONSTRAINTS_free(constraints);
    } else if (critical != -1) {
        return nullptr;  // present but unreadable, or repeated
    }
    return certificate;
}

}  // namespace vorn
