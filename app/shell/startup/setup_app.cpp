/*
 * Turns the environment and the profile on disk into the shared states. setup_app finds the path,
 * opens the database, copies the saved settings into their holder, builds the states, erases
 * leftover credentials and finally syncs the tray. The tray comes last because its switch is read
 * from the loaded settings. Path and open errors end setup before any states exist, except for a
 * profile that needs an upgrade.
 */
#include "app/shell/startup/setup_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/shell/tasks/secret_task_context.hpp"
#include "app/shell/tasks/server_tasks.hpp"
#include "core/base/utf8.hpp"
#include "core/profile/database/file_system.hpp"
#include "core/profile/history/startup_open.hpp"
#include "core/profile/settings/general_settings_document.hpp"

namespace vorn {

namespace {

// Unset and invalid UTF-8 give the same answer, so the caller can fall through to another
// variable; an empty value is returned as it is.
std::optional<std::string> valid_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !utf8::is_valid(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

Result<std::filesystem::path, std::string> profile_db_path(std::string_view identifier) {
    std::filesystem::path data_home;
    // An empty or relative value fails the '/' test and falls through to HOME. With HOME=/home/u
    // and no XDG_DATA_HOME, the data home is /home/u/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data_home = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        data_home = std::filesystem::path(home) / ".local" / "share";
    } else {
        return fail(std::string("The application data folder could not be found."));
    }
    const std::filesystem::path folder = data_home / std::string(identifier);
    if (auto made = ensure_private_folder(folder); !made) {
        return fail(made.error().display_text());
    }
    return folder / "profile.db";
}

std::optional<std::string> default_nickname_from_env() {
    if (auto user = valid_variable("USER")) {
        return user;
    }
    return valid_variable("USERNAME");
}

void report_tray_missing(AppStates& states, const std::string& why) {
    std::fprintf(stderr, "vorn: the tray icon could not be shown: %s\n", why.c_str());
    states.tray_missing = true;
}

Result<std::unique_ptr<AppStates>, std::string> setup_app(std::string_view identifier,
                                                          const TraySync& sync_tray) {
    auto path = profile_db_path(identifier);
    if (!path) {
        return fail(std::move(path).error());
    }
    std::string service_name = credential_service_name(identifier);
    // Made before the profile is opened, so the built-in values stand when an upgrade is required
    // or the saved settings cannot be loaded.
    SettingsHandle settings = make_settings_holder();
    const std::optional<std::string> nickname = default_nickname_from_env();

    // Stays null when the profile requires an upgrade; the slot is then built around that null
    // handle.
    ProfileHandle database;
    std::optional<std::int64_t> seeded_server;
    auto opened = open_profile_with_default(
        *path, nickname ? std::optional<std::string_view>(*nickname) : std::nullopt);
    if (opened) {
        auto saved = load_general_settings(opened->store);
        if (saved) {
            replace_settings(*settings, *saved);
        }
        seeded_server = opened->seeded_server_id;
        // Moves the store out of the open result, so the settings have to be loaded from it first.
        database = make_profile_handle(std::move(opened->store));
    } else if (opened.error().kind != ProfileError::Kind::UpgradeRequired) {
        return fail(opened.error().display_text());
    }
    // An older profile leaves the slot empty until upgrade_profile fills it.

    auto states =
        std::make_unique<AppStates>(Profile{*path, std::move(service_name), make_credential_lock(),
                                            settings, make_database_slot(database)});
    // The id is set only after a successful open, so the database handle is not null here.
    if (seeded_server) {
        // A deleted profile's secrets may still be filed under the seeded
        // server's id; they must not reach the new server.
        blocking_erase_seeded_server_credentials(secret_task_context(states->profile, database),
                                                 *seeded_server);
    }

    const bool keep_running = settings_snapshot(*settings).keep_running;
    // A failed sync is only reported: the states are still returned and the user's saved choice is
    // left as it was.
    if (auto shown = sync_tray(keep_running); !shown) {
        report_tray_missing(*states, shown.error());
    }
    return states;
}

}  // namespace vorn
