// The client certificate of a server (SASL EXTERNAL and TLS client
// authentication): the PEM certificate file and the optional separate key
// file whose paths the profile records, turned into the certified key the
// TLS client offers when the server asks for a certificate.
//
// Every buffer read from these files is wiped on every path, success or
// failure. Problems reading the files and problems with their contents are
// two different sentences; nothing more specific is told.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/net/settings/certificate_file_error.hpp"
#include "core/net/settings/openssl_handles.hpp"

namespace vorn {

// The certificate chain (file order; the first is the client's own) and the
// signing key whose public key is the first certificate's.
struct CertifiedKey {
    std::vector<X509Ptr> chain;
    EvpPkeyPtr key;
};

using CertifiedKeyPtr = std::shared_ptr<const CertifiedKey>;

// Reads the files and builds the certified key; without a key path the key
// is looked for in the certificate file. Blocking.
Result<CertifiedKeyPtr, CertificateFileError> load_client_certificate(
    std::string_view certificate_path, std::optional<std::string_view> key_path);

// The certified key from file contents (BadClientCertificate on failure).
// The key is the first unencrypted "RSA PRIVATE KEY", "PRIVATE KEY" or
// "EC PRIVATE KEY" block of the key bytes, or of the certificate bytes when
// there are none.
Result<CertifiedKeyPtr, CertificateFileError> certified_key_from_pem(
    std::string_view certificate_bytes, std::optional<std::string_view> key_bytes);

}  // namespace vorn
