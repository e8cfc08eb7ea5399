// Whether a certificate can serve as a trust anchor: only its subject name,
// its subject public key and its optional name constraints matter. Whether
// it is a certificate authority is not asked, so a self-signed server
// certificate the user chose to trust is a usable root.
#pragma once

#include <cstdint>
#include <span>

#include "core/net/settings/openssl_handles.hpp"

namespace vorn {

// The parsed certificate when it is usable as a trust anchor; null otherwise.
X509Ptr read_trust_anchor(std::span<const std::uint8_t> der);

}  // namespace vorn
