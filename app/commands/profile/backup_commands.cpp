/*
 * Turns an older profile into an open one, and lists or deletes the backup copies beside it. The
 * handle in the database slot is the shared state: null means that the upgrade is still pending,
 * and a successful upgrade fills it for the other commands. The backup commands use only the
 * profile's path, so they work in either state.
 */
#include "app/commands/profile/backup_commands.hpp"

#include <utility>

#include "app/commands/profile_access.hpp"
#include "core/profile/history/startup_open.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "core/profile/settings/settings_holder.hpp"

namespace vorn {

Result<bool> profile_needs_upgrade(const Profile& profile) {
    if (!profile.database_slot) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    auto slot = profile.database_slot->try_lock();
    if (!slot) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    // A lock that cannot be taken has already been reported as an error, so true means just that
    // the slot is empty.
    return *slot.value() == nullptr;
}

Result<void> upgrade_profile(const Profile& profile) {
    return upgrade_profile_with(profile, {});
}

Result<void> upgrade_profile_with(const Profile& profile, const UpgradeOptions& options) {
    if (!profile.database_slot) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    // Held to the end: every other command waits for the upgraded profile
    // rather than seeing a half-upgraded file.
    auto slot = profile.database_slot->try_lock();
    if (!slot) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    ProfileHandle& database = *slot.value();
    // A repeated call ends here, before another backup is made or the file is touched.
    if (database) {
        return {};
    }
    if (!upgrade_profile_with_backup(profile.db_path, options)) {
        return fail(Error{std::string(kProfileUpgradeFailed)});
    }
    auto opened = open_profile(profile.db_path);
    if (!opened) {
        return fail(store_error_text(opened.error()));
    }
    // Unreadable saved settings leave the built-in ones in force, as a
    // missing document would.
    const auto settings = load_general_settings(*opened).value_or(GeneralSettings{});
    // The settings are read through the opened profile, so this has to come before the move below.
    // A profile without a holder skips the step.
    if (profile.settings_holder) {
        replace_settings(*profile.settings_holder, settings);
    }
    // Filled last, so a failure at any earlier step leaves the slot empty and the profile still
    // waiting for its upgrade.
    database = make_profile_handle(std::move(opened).value());
    return {};
}

Result<std::vector<BackupFile>> list_backups(const Profile& profile) {
    auto files = list_backup_files(profile.db_path);
    if (!files) {
        return fail(store_error_text(files.error()));
    }
    return std::move(files).value();
}

Result<DeletedBackups> delete_backups(const std::vector<std::string>& names, bool confirmed,
                                      const Profile& profile) {
    auto deleted = delete_backup_files(profile.db_path, names, confirmed);
    if (!deleted) {
        return fail(store_error_text(deleted.error()));
    }
    return std::move(deleted).value();
}

}  // namespace vorn
