/*
 * Assembles the fixed configuration on a short-lived thread. run_context_builder starts
 * builder_body, which calls build_app_context and leaves the outcome in a BuilderJob on the
 * waiting caller's stack; the job is read only after the join. The finished context keeps a
 * pointer to the page source, so that source must outlive it.
 */
#include "app/shell/startup/app_context.hpp"

#include <pthread.h>

#include <boost/url/parse.hpp>
#include <cstring>
#include <filesystem>

#include "app/shell/plugins/autostart.hpp"
#include "app/shell/profile_state.hpp"
#include "app/shell/window/page_origin.hpp"

#ifndef VORN_UPDATE_ENDPOINT
// A build may define its own address, but build_app_context fails unless it parses as an absolute
// https URI.
#define VORN_UPDATE_ENDPOINT "https://vorn.example/stable/latest.json"
#endif
#ifndef VORN_INSTALLED_ICON
// Relative to the program's folder: for /usr/bin/vorn it gives
// /usr/share/icons/hicolor/128x128/apps/app.vorn.desktop.png.
#define VORN_INSTALLED_ICON "../share/icons/hicolor/128x128/apps/app.vorn.desktop.png"
#endif
#ifndef VORN_UPDATE_PUBLIC_KEY
#define VORN_UPDATE_PUBLIC_KEY ""
#endif

namespace vorn {

std::optional<std::string> find_default_icon(const std::filesystem::path& program) {
    // An empty path has an empty parent, so the candidates below would be looked up in the working
    // directory.
    if (program.empty()) {
        return std::nullopt;
    }
    // Beside the program in its build folder; in the icon theme once installed.
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& icon :
         {folder / "icons" / "128x128.png", (folder / VORN_INSTALLED_ICON).lexically_normal()}) {
        // With an error code, a path that cannot be examined counts as having no icon instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(icon, error)) {
            return icon.string();
        }
    }
    return std::nullopt;
}

namespace {

constexpr std::size_t kBuilderStack = 8u * 1024u * 1024u;

struct BuilderJob {
    const PageSource* pages;
    std::optional<Result<AppContext, std::string>> result;
};

void* builder_body(void* data) {
    auto* job = static_cast<BuilderJob*>(data);
    // An exception that left a thread's start function would end the process, so it becomes the
    // inner error instead.
    try {
        job->result.emplace(build_app_context(*job->pages));
    } catch (const std::exception& error) {
        job->result.emplace(fail(std::string(error.what())));
    }
    return nullptr;
}

}  // namespace

PermissionSet main_window_permissions() {
    PermissionSet permissions{"main", {}};
    permissions.commands.insert(kMainWindowShellCommands.begin(), kMainWindowShellCommands.end());
    return permissions;
}

Result<AppContext, std::string> build_app_context(const PageSource& pages) {
    AppContext context;
    auto version = parse_semantic_version(kPackageVersion);
    if (!version) {
        return fail(std::string("the package version does not parse"));
    }
    context.package =
        PackageInfo{"vorn", std::string(kPackageVersion),       *version, "vorn-desktop", "",
                    "",     std::string(kApplicationIdentifier)};
    context.window = WindowSettings{};
    // connect-src replaces default-src for connections, so 'self' does not carry over to them.
    context.content_security_policy =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "connect-src ipc: " +
        std::string(kCommandOrigin);
    const std::string endpoint = VORN_UPDATE_ENDPOINT;
    auto parsed = boost::urls::parse_absolute_uri(endpoint);
    if (!parsed || parsed->scheme() != "https") {
        return fail(std::string("the update endpoint is not an https address"));
    }
    context.updater = UpdaterSettings{endpoint, VORN_UPDATE_PUBLIC_KEY, true};
    context.default_icon = find_default_icon(running_executable());
    context.window.icon_file = context.default_icon;
    context.permissions = main_window_permissions();
    context.pages = &pages;
    return context;
}

Result<Result<AppContext, std::string>, std::string> run_context_builder(const PageSource& pages) {
    BuilderJob job{&pages, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, kBuilderStack);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, builder_body, &job);
    }
    // Reached whether or not the thread started, so the attributes are released on both paths.
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // The pthread calls return their error number, so it is that value, not errno, that is
        // turned into text.
        return fail(std::string(std::strerror(error)));
    }
    // Has to precede the join, after which the thread id is no longer valid. Linux allows 15
    // characters for a name; this one has 12.
    pthread_setname_np(thread, "vorn-context");
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

}  // namespace vorn
