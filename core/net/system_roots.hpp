// The system's trusted root certificates: one process-wide list, read at
// most once (on the blocking pool, since it reads many files) and shared
// read-only afterwards.
//
// When SSL_CERT_FILE or SSL_CERT_DIR is set, the roots come only from them:
// every PEM certificate of the file, every PEM file of each directory that
// SSL_CERT_DIR lists (separated by ":"). Otherwise they come from OpenSSL's
// default file and directory. Files that cannot be read or parsed are
// skipped silently; a certificate found twice (the directories hold hash
// links beside the files) is kept once.
#pragma once

#include <string>
#include <vector>

#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {

struct RootSources {
    std::vector<std::string> files;
    std::vector<std::string> directories;
};

// The sources for the given values of SSL_CERT_FILE and SSL_CERT_DIR (null
// or empty when unset).
RootSources root_sources(const char* cert_file, const char* cert_dir);

// Reads every source, in order. Blocking.
std::vector<DerCertificate> load_root_certificates(const RootSources& sources);

// The process-wide list: loaded from the environment's sources on the first
// call (concurrent first callers wait for it), the same list afterwards.
// Blocking on first use.
const std::vector<DerCertificate>& system_root_certificates();

}  // namespace vorn
