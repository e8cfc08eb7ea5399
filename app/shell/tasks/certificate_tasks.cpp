/*
 * Forwards certificate work to the loaders and passes their CertificateFileError back unchanged.
 */
#include "app/shell/tasks/certificate_tasks.hpp"

#include "core/net/settings/trusted_roots_file.hpp"

namespace vorn {

Result<CertifiedKeyPtr, CertificateFileError> blocking_read_client_certificate(
    const std::string& certificate_path, const std::optional<std::string>& key_path) {
    // Views the caller's string without copying it; it stays empty when no key path was given,
    // which is not the same as an empty path.
    std::optional<std::string_view> key;
    if (key_path) {
        key = *key_path;
    }
    return load_client_certificate(certificate_path, key);
}

Result<void, CertificateFileError> blocking_save_client_certificate(
    const std::string& certificate_path, const std::optional<std::string>& key_path) {
    // The loaded pair is dropped on return; the caller learns only whether it could be loaded.
    const auto loaded = blocking_read_client_certificate(certificate_path, key_path);
    if (!loaded) {
        return fail(loaded.error());
    }
    return ok<CertificateFileError>();
}

Result<std::vector<DerCertificate>, CertificateFileError> blocking_load_trusted_roots(
    const std::string& path) {
    return read_trusted_roots_pem(path);
}

}  // namespace vorn
