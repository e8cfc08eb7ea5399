// Which proxy a connection goes through: the server's own settings when it
// has any (kind none included, which turns a global proxy off for it), else
// the global ones. The source decides whose saved proxy password is read.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/result.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/profile/database/shared_profile.hpp"

namespace vorn {

struct EffectiveProxy {
    // The server whose own settings these are; none for the global proxy.
    std::optional<std::int64_t> server_id;
    ProxySettings settings;
};

// Reads the global settings under the database lock only when the server has
// none of its own. "The local profile is unavailable." or a store error's
// display text.
Result<EffectiveProxy> effective_proxy(std::int64_t server_id,
                                       const std::optional<ProxySettings>& own,
                                       ProfileDatabase& database);

}  // namespace vorn
