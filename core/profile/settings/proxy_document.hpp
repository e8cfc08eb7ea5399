// The global proxy record, stored under the settings key `proxy`.
#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

inline constexpr std::string_view kProxySettingsUnreadable =
    "The saved proxy settings are unreadable.";

// The stored record unchanged (not validated again); no row gives the default
// record, a direct connection.
Result<ProxySettings, ProfileError> load_proxy_settings(ProfileStore& store);

// Validates and normalises the record and stores the normalised one; a refusal
// is Invalid with its sentence and nothing is written.
Result<void, ProfileError> save_proxy_settings(ProfileStore& store, const ProxySettings& settings);

}  // namespace vorn
