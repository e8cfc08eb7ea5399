// The user's certificate decisions for a server: root certificates read from
// a PEM file for the server editor, the client certificate a server signs in
// with, and a presented certificate accepted by its fingerprint.
//
// Certificate files are read on the blocking pool, never on the main thread
// or a runtime worker. Nothing here touches a running connection: the next
// connection attempt reads the decisions.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"
#include "core/net/settings/trusted_root.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kCertificateFileUnreadable =
    "Could not read the certificate file.";

// The file's certificates as trusted-root records, in file order. Nothing is
// stored: the server edit saves them.
asio::awaitable<Result<std::vector<TrustedRoot>>> load_trusted_roots(std::string path,
                                                                     Runtime& runtime);

// Reads and checks both files before the paths are recorded, so a key that
// does not match never reaches the profile. A key path of only white space
// means the key is in the certificate file.
asio::awaitable<Result<void>> save_client_certificate(std::int64_t id, std::string cert_path,
                                                      std::optional<std::string> key_path,
                                                      const Profile& profile, Runtime& runtime);

Result<void> clear_client_certificate(std::int64_t id, const Profile& profile);

// Adds the fingerprint to the trusted certificates of the server a
// connection with that id is made to (a network's bouncer).
Result<void> trust_certificate(std::int64_t id, const std::string& fingerprint,
                               const Profile& profile);

}  // namespace vorn
