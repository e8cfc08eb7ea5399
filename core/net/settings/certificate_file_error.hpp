// The failures of reading the user's certificate and key files. Each is one
// fixed sentence for the user; which step failed, and any system error text,
// is never shown.
#pragma once

#include <string_view>

namespace vorn {

enum class CertificateFileError {
    UnreadableRootsFile,   // the trusted-root file: its path, the file or its PEM text
    UnusableRoot,          // a certificate there cannot serve as a trust anchor
    UnreadableClientFile,  // a client certificate or key file could not be read
    BadClientCertificate,  // their contents are no certificate with its matching key
};

std::string_view describe(CertificateFileError error);

}  // namespace vorn
