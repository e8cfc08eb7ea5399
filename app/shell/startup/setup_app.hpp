// The one-time setup the shell runs on the main thread before it handles any
// command: the profile, the five shared states, and the tray icon when the
// user keeps the program running in the tray.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"

namespace vorn {

// The profile database's path: <data home>/<identifier>/profile.db, the
// folder created (owner-only) with its missing parents. The data home is
// $XDG_DATA_HOME when absolute, else ~/.local/share.
Result<std::filesystem::path, std::string> profile_db_path(std::string_view identifier);

// $USER when set and valid UTF-8 (an empty value included), else $USERNAME
// under the same rule, else nothing.
std::optional<std::string> default_nickname_from_env();

// A tray icon that could not be shown, at start-up or later: one line on
// standard error and `TrayMissing` set. On the main thread.
void report_tray_missing(AppStates& states, const std::string& why);

// Builds the states. Failure: the error's display text. A tray that cannot be
// shown is no failure: one line on standard error and `TrayMissing` set.
Result<std::unique_ptr<AppStates>, std::string> setup_app(std::string_view identifier,
                                                          const TraySync& sync_tray);

}  // namespace vorn
