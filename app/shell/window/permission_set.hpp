// The shell commands a window's page may call. Only the window the set names
// gets them; the program's own named commands are not part of it.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// The shell commands the page of window "main" may call: the window's
// permission set, and the fakes of the browser test bridge.
inline constexpr std::array<std::string_view, 21> kMainWindowShellCommands = {
    "plugin:autostart|enable",
    "plugin:autostart|disable",
    "plugin:autostart|is_enabled",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:notification|notify",
    "plugin:opener|open_url",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|hide",
    "plugin:window|minimize",
    "plugin:window|is_fullscreen",
    "plugin:window|set_fullscreen",
    "plugin:window|set_theme",
    "plugin:window|start_dragging",
    "plugin:window|internal_toggle_maximize",
};

struct PermissionSet {
    std::string window_label;
    std::set<std::string, std::less<>> commands;

    bool allows(std::string_view label, std::string_view command) const {
        return label == window_label && commands.find(command) != commands.end();
    }
};

inline bool is_shell_command(std::string_view name) {
    return name.substr(0, kShellCommandPrefix.size()) == kShellCommandPrefix;
}

}  // namespace vorn
