// The blocking tasks that read the user's certificate files: the client
// certificate and key a connection will offer, the check made before their
// paths are saved, and the PEM file of certificates to trust for a server.
// Key material read from the files is wiped by the readers on every path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/net/settings/certificate_file_error.hpp"
#include "core/net/settings/client_certificate.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {

// Without a key path the key is read from the certificate file.
Result<CertifiedKeyPtr, CertificateFileError> blocking_read_client_certificate(
    const std::string& certificate_path, const std::optional<std::string>& key_path);

// Loads the pair as a connection would and drops the key at once.
Result<void, CertificateFileError> blocking_save_client_certificate(
    const std::string& certificate_path, const std::optional<std::string>& key_path);

Result<std::vector<DerCertificate>, CertificateFileError> blocking_load_trusted_roots(
    const std::string& path);

}  // namespace vorn
