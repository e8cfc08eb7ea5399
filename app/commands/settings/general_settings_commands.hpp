// The application-wide settings: the general switches, saved in the profile
// and held in force in memory, and the global proxy, which lives only in the
// profile and is read again whenever a connection is opened.
//
// Changing the switches brings the tray icon in line with keepRunning first,
// then saves, then puts the settings in force; when the save fails the tray
// is set back to the settings still in force.
#pragma once

#include <string_view>

#include "app/forms/reply_records.hpp"
#include "app/shell/profile_state.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/irc/general_settings.hpp"
#include "core/net/settings/proxy_settings.hpp"

namespace vorn {

inline constexpr std::string_view kTrayUnavailable = "The tray icon could not be shown or removed.";

// The settings in force, with why the saved ones could not be read, the tray
// state and whether the program updates itself. Fails only when the profile
// cannot be used at all.
Result<GeneralSettingsReply> general_settings(const AppStates& states);

Result<void> set_general_settings(const GeneralSettings& settings, AppStates& states);

Result<ProxySettings> proxy_settings(const Profile& profile);

// The record is checked and normalised before it is saved. Running
// connections keep the proxy they were opened with.
Result<void> set_proxy_settings(const ProxySettings& settings, const Profile& profile);

}  // namespace vorn
