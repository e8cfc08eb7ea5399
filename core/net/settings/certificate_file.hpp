// Reading a certificate or key file the user chose, under the rules every
// such read follows: the path itself must name a regular file (a symbolic
// link is refused rather than followed), and nothing over 1 MiB is read.
//
// The bytes land in a wiped buffer, since a key file is a secret; a read
// that fails half-way wipes what it already holds.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/net/settings/certificate_file_error.hpp"

namespace vorn {

inline constexpr std::size_t kCertificateFileLimit = 1024 * 1024;

// The file's bytes, or `failure` when the path or the file breaks the rules
// above or cannot be read. Blocking.
Result<SecretBuffer, CertificateFileError> read_limited_file(std::string_view path,
                                                             CertificateFileError failure);

// A client certificate or key file (UnreadableClientFile on failure). The
// path is not required to be absolute: it was checked when it was saved.
// Blocking.
Result<SecretBuffer, CertificateFileError> read_certificate_file(std::string_view path);

}  // namespace vorn
