// The application configuration: the fixed description the desktop shell is
// built from (package, window, page policy, update settings, the shell
// commands the page may call, the default icon, the page's files). Built once
// per process; nothing in it changes afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/package_version.hpp"
#include "app/shell/plugins/semantic_version.hpp"
#include "app/shell/plugins/updater.hpp"
#include "app/shell/window/page_source.hpp"
#include "app/shell/window/permission_set.hpp"
#include "app/shell/window/window_settings.hpp"
#include "core/base/result.hpp"

namespace vorn {

struct PackageInfo {
    std::string product_name;
    std::string version_text;
    SemanticVersion version;
    std::string package_name;
    std::string authors;
    std::string description;
    std::string identifier;
};

struct AppContext {
    PackageInfo package;
    WindowSettings window;
    // The page's policy before the shell adds its script and style hashes.
    std::string content_security_policy;
    UpdaterSettings updater;
    PermissionSet permissions;
    std::optional<std::string> default_icon;
    const PageSource* pages = nullptr;
};

// The default window icon of the program at `program`: the 128-pixel file
// beside it (a build folder) or in the icon theme of its installation prefix;
// nothing when neither exists.
std::optional<std::string> find_default_icon(const std::filesystem::path& program);

// The 21 shell commands the page in window "main" may call.
PermissionSet main_window_permissions();

// Assembles the configuration around the page's files. Fails only on a broken
// constant (a version or address that does not parse).
Result<AppContext, std::string> build_app_context(const PageSource& pages);

// Builds the configuration on its own thread with an 8 MiB stack and waits
// for it. Failure to start the thread is the outer error; a failure of the
// builder the inner one.
Result<Result<AppContext, std::string>, std::string> run_context_builder(const PageSource& pages);

}  // namespace vorn
