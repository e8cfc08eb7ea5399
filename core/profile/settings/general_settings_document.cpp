// Loading and saving the `general` settings document.
#include "core/profile/settings/general_settings_document.hpp"

#include "core/profile/settings/settings_table.hpp"

namespace vorn {

// Ties GeneralSettings to one settings key for both directions, so a load finds what the last save
// wrote. The unreadable sentence is passed along with the key to become the error of a bad
// document.
Result<GeneralSettings, ProfileError> load_general_settings(ProfileStore& store) {
    return load_setting_document<GeneralSettings>(store, kGeneralSettingsKey,
                                                  kGeneralSettingsUnreadable);
}

Result<void, ProfileError> save_general_settings(ProfileStore& store,
                                                 const GeneralSettings& settings) {
    return save_setting_document(store, kGeneralSettingsKey, settings);
}

}  // namespace vorn
