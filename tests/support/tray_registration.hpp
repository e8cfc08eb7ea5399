// Waiting, in the test's own process, for the shell's tray icon to register
// with the StatusNotifier watcher double.
#pragma once

#include <glib.h>

#include <string>

#include "app/shell/tray/tray_icon.hpp"
#include "tests/support/status_notifier_watcher.hpp"

namespace vorn::test {

// Runs the main loop until the icon has registered; empty then, else why it
// never can: the icon was removed as not shown, or the watcher double ended.
inline std::string run_until_registered(TrayIcon& tray, StatusNotifierWatcherDouble& watcher) {
    while (!tray.shown()) {
        if (!tray.made()) {
            return "the icon was removed";
        }
        if (watcher.ended()) {
            return "the watcher double ended";
        }
        // Blocks until a source is ready; the watcher's end has none, so
        // wake up now and then to look at it.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10000);
    }
    return "";
}

}  // namespace vorn::test
