#include "app/shell/startup/app_main.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/shell/plugins/autostart.hpp"
#include "app/shell/plugins/notifications.hpp"
#include "app/shell/plugins/package_kind.hpp"
#include "app/shell/plugins/restart.hpp"
#include "app/shell/plugins/updater.hpp"
#include "app/shell/startup/event_loop.hpp"
#include "app/shell/tray/tray_icon.hpp"
#include "app/shell/window/main_window.hpp"
#include "app/shell/window/shell_command_router.hpp"
#include "core/irc/client_version.hpp"

namespace vorn {

namespace {

constexpr std::string_view kClientCredit = "by yelt";

}  // namespace

std::optional<AppContext> prepare_program(const PageSource& pages, int& failure_code) {
    auto built = run_context_builder(pages);
    if (!built) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                     built.error().c_str());
        failure_code = 101;
        return std::nullopt;
    }
    if (!*built) {
        std::fprintf(stderr, "vorn: the generated configuration failed during creation: %s\n",
                     built->error().c_str());
        failure_code = 101;
        return std::nullopt;
    }
    AppContext context = std::move(*built).value();
    record_client_version_text(
        make_client_version_text(context.package.version_text, kClientCredit));
    return context;
}

int app_main(int argc, char** argv, const PageSource& pages, const DispatcherFactory& dispatcher) {
    int failure_code = 0;
    auto prepared = prepare_program(pages, failure_code);
    if (!prepared) {
        return failure_code;
    }
    const AppContext context = std::move(*prepared);

    // The plugins, in the order the shell installs them: start at login,
    // opening links (stateless), notifications, the updater, restarting.
    Autostart autostart = Autostart::for_current_user(context.package.identifier);
    // An entry left by another copy (the build tree's, before installing)
    // would start that copy at login. A failure has nobody to tell: the
    // switch on the General page still shows the entry, and turning it off
    // and on writes it anew.
    (void)autostart.follow_running_program();
    DesktopNotifier notifier(context.package.product_name);
    Updater updater(context.updater, context.package.version, updates_supported(), https_get,
                    running_executable());
    ProcessRestart restart(std::vector<std::string>(argv, argv + argc));

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "failed to build vorn: the display could not be opened\n");
        return 101;
    }
    g_set_prgname(context.package.product_name.c_str());
    g_set_application_name(context.package.product_name.c_str());

    EventLoop loop;
    ShellCommandRouter router(context.permissions,
                              ShellPlugins{autostart, notifier, updater, restart});
    MainWindow window(
        context.window, *context.pages, context.content_security_policy,
        [&router](CommandInvocation invocation) { router.route(std::move(invocation)); },
        // Destroying the main window ends the program; no other exit step runs.
        [&loop]() { loop.request_exit(0); });
    router.set_window(&window);

    TrayActions actions{
        [&window]() { window.show_restore_focus(); },
        [&window]() { return window.emit(kQuitRequestedEvent, "null"); },
        [&loop](int code) { loop.request_exit(code); },
    };
    TrayIcon tray(actions, context.default_icon, tray_registration_from_env());
    TraySync sync_tray = [&tray](bool enabled) { return tray.sync_tray(enabled); };

    auto states = setup_app(context.package.identifier, sync_tray);
    if (!states) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     states.error().c_str());
        return 1;
    }
    // The general settings commands follow the tray through the states, and
    // quit_app ends the loop through them.
    (*states)->sync_tray = sync_tray;
    // An icon made at start-up or by a save that never registers is reported
    // as one that could not be made; the settings page reads the flag when it
    // next loads. The bound's timer runs only in the loop below.
    tray.on_unshown([&app = **states](const std::string& why) { report_tray_missing(app, why); });
    (*states)->updates_supported = updates_supported();
    (*states)->exit_application = [&loop](int code) { loop.request_exit(code); };
    ShellServices services{**states, context};
    router.set_handler(dispatcher(services));
    const int code = loop.run();
    // Nothing is torn down at exit: running connections end with the process.
    tray.flush_bus();
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace vorn
