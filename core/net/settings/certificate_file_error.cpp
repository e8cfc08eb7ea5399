// The sentences of the certificate file errors.
#include "core/net/settings/certificate_file_error.hpp"

namespace vorn {

std::string_view describe(CertificateFileError error) {
    switch (error) {
        case CertificateFileError::UnreadableRootsFile:
            return "Choose a readable PEM file with the certificate to trust.";
        case CertificateFileError::UnusableRoot:
            return "This file holds a certificate that cannot be used as a trusted root.";
        case CertificateFileError::UnreadableClientFile:
            return "Could not read the client certificate or key file.";
        case CertificateFileError::BadClientCertificate:
            break;
    }
    return "Choose a valid PEM client certificate and matching private key.";
}

}  // namespace vorn
