// Loading and saving the global proxy record.
#include "core/profile/settings/proxy_document.hpp"

#include <string>

#include "core/net/settings/proxy_validation.hpp"
#include "core/profile/settings/settings_table.hpp"

namespace vorn {

// Loading hands back the stored record as it is, while saving puts the normalised copy, not the
// caller's record, into the table.
Result<ProxySettings, ProfileError> load_proxy_settings(ProfileStore& store) {
    return load_setting_document<ProxySettings>(store, kProxySettingsKey, kProxySettingsUnreadable);
}

Result<void, ProfileError> save_proxy_settings(ProfileStore& store, const ProxySettings& settings) {
    auto normalised = validate_proxy_settings(settings);
    // Returning here, before the table is touched, keeps the previously stored record when the new
    // one is refused.
    if (!normalised) {
        return fail(ProfileError::invalid(std::string(describe(normalised.error()))));
    }
    return save_setting_document(store, kProxySettingsKey, *normalised);
}

}  // namespace vorn
