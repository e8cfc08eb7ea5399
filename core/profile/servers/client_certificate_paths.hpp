// The client certificate of a saved server: the paths of its PEM files.
//
// The profile records only where the certificate and key live; the files are
// read and checked by the caller before it records them, and clearing the
// paths leaves the files where they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

inline constexpr std::size_t kMaxCertificatePathBytes = 4096;

// 1 to 4096 bytes, absolute (starting with "/"), without control characters.
// Paths are taken exactly as given, never trimmed.
bool is_certificate_path(std::string_view path);

// Records the paths for a live top-level server that connects with TLS. No
// key path means the key is in the certificate file.
Result<void, ProfileError> set_client_certificate_paths(ProfileStore& store, std::int64_t server_id,
                                                        std::string_view certificate_path,
                                                        std::optional<std::string_view> key_path);

Result<void, ProfileError> clear_client_certificate_paths(ProfileStore& store,
                                                          std::int64_t server_id);

}  // namespace vorn
