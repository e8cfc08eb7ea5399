/*
 * Moves the application settings between the profile store, the memory copy in the settings holder
 * and the tray. A change to the general switches passes through tray, store and holder in that
 * order, and a failure at either of the first two leaves the holder untouched. Reading them
 * answers from the holder and opens the store only to learn whether the saved copy can be read.
 * The proxy settings have no memory copy here and go straight to the store.
 */
#include "app/commands/settings/general_settings_commands.hpp"

#include <string>
#include <utility>

#include "app/commands/profile/profile_frame.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "core/profile/settings/proxy_document.hpp"
#include "core/profile/settings/settings_holder.hpp"

namespace vorn {
namespace {

// Without a tray there is no icon to remove, and none can be shown.
bool sync_tray(AppStates& states, bool keep_running) {
    if (!states.sync_tray) {
        return !keep_running;
    }
    // Only success or failure is kept; the tray's own reason is dropped, and the user gets the
    // fixed kTrayUnavailable text.
    return bool(states.sync_tray(keep_running));
}

}  // namespace

Result<GeneralSettingsReply> general_settings(const AppStates& states) {
    const Profile& profile = states.profile;
    auto handle = profile_database(profile);
    if (!handle) {
        return fail(std::move(handle).error());
    }
    std::optional<std::string> saved_error;
    {
        auto guard = lock_open_profile(**handle);
        if (!guard) {
            return fail(std::move(guard).error());
        }
        // The loaded value is not used, only its error. An unreadable row is reported beside the
        // settings in force instead of failing the call.
        if (auto saved = load_general_settings(**guard.value()); !saved) {
            saved_error = store_error_text(saved.error()).message;
        }
    }
    GeneralSettingsReply reply;
    reply.settings = settings_snapshot(*profile.settings_holder);
    reply.error = std::move(saved_error);
    reply.tray_missing = states.tray_missing.load();
    reply.updates_supported = states.updates_supported;
    return reply;
}

Result<void> set_general_settings(const GeneralSettings& settings, AppStates& states) {
    const Profile& profile = states.profile;
    // Taken before anything changes, because this is the state the tray returns to if the save
    // fails.
    const bool was_running = settings_snapshot(*profile.settings_holder).keep_running;
    if (!sync_tray(states, settings.keep_running)) {
        return fail(Error{std::string(kTrayUnavailable)});
    }
    auto saved = run_store_operation(
        profile, [&](ProfileStore& store) { return save_general_settings(store, settings); });
    if (!saved) {
        // The tray follows the settings still in force. Once it does, an icon
        // start-up could not show is no longer missing.
        if (sync_tray(states, was_running)) {
            states.tray_missing = false;
        }
        return saved;
    }
    // Reached only after a successful save, so memory never runs ahead of the profile.
    replace_settings(*profile.settings_holder, settings);
    states.tray_missing = false;
    return {};
}

Result<ProxySettings> proxy_settings(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return load_proxy_settings(store); });
}

Result<void> set_proxy_settings(const ProxySettings& settings, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return save_proxy_settings(store, settings); });
}

}  // namespace vorn
