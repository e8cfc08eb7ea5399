/*
 * Answers the interface's questions about the program from build constants and the process
 * environment, and passes an exit request on to the shell's callback in AppStates.
 */
#include "app/commands/profile/about_commands.hpp"

#include <cstdlib>

#include "app/shell/package_version.hpp"
#include "core/base/utf8.hpp"
#include "core/irc/client_version.hpp"
#include "core/profile/history/startup_open.hpp"

namespace vorn {
namespace {

// The view points into the environment's own storage, so it is read at once and not kept. A
// variable set to nothing gives an empty view, not nullopt.
std::optional<std::string_view> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

}  // namespace

Result<AboutInfo> about() {
    return AboutInfo{std::string(kPackageVersion), std::string(kBuildOperatingSystem),
                     std::string(kBuildProcessor)};
}

std::optional<std::string> default_nickname_from_environment(
    std::optional<std::string_view> user, std::optional<std::string_view> username) {
    for (const auto& value : {user, username}) {
        // An empty text counts as valid UTF-8, so a set but empty USER ends the search here and
        // USERNAME is never tried.
        if (value && utf8::is_valid(*value)) {
            return default_nickname_from(*value);
        }
    }
    return std::nullopt;
}

Result<std::optional<std::string>> default_nickname() {
    return default_nickname_from_environment(environment_value("USER"),
                                             environment_value("USERNAME"));
}

Result<void> quit_app(const AppStates& states) {
    // Without a callback the call does nothing and still succeeds.
    if (states.exit_application) {
        states.exit_application(0);
    }
    return {};
}

}  // namespace vorn
