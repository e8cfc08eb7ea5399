// The shell commands a window's page may call. Only the window the set names
// gets them; the program's own named commands are not part of it.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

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
