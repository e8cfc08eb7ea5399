// The notification-area icon "main" with its two-item menu, shown while the
// general setting keepRunning is on, and what its menu items do.
//
// The icon is an Ayatana AppIndicator, shown by the desktop's StatusNotifier
// host. The library reports no failure of its own, so the icon counts as
// shown only when a StatusNotifier watcher runs on the session bus.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/plugins/glib_handles.hpp"
#include "core/base/result.hpp"

namespace vorn {

inline constexpr std::string_view kTrayShowItem = "tray-show";
inline constexpr std::string_view kTrayQuitItem = "tray-quit";
inline constexpr std::string_view kTrayShowLabel = "Show vorn";
inline constexpr std::string_view kTrayQuitLabel = "Quit vorn";
inline constexpr std::string_view kTrayTooltip = "vorn";

// How long a quit from the tray waits for the interface before the shell
// ends the program itself.
inline constexpr std::chrono::seconds kQuitFallbackDelay{3};

// What the tray's menu acts on.
struct TrayActions {
    // Shows, restores and focuses the window "main" when it exists.
    std::function<void()> show_window;
    // Sends "quit-requested" to the window "main"; false when it could not.
    std::function<bool()> request_quit;
    // Asks the event loop to end the program with a code; any thread.
    std::function<void(int)> exit;
};

// The menu's action for an item identifier; other identifiers do nothing.
void handle_tray_menu(const TrayActions& actions, std::string_view item);

// The body of the quit fallback: waits kQuitFallbackDelay, then asks for
// exit code 0.
void quit_fallback_thread(std::function<void(int)> exit);

// Whether a StatusNotifier watcher owns its name on `bus`; the failure's text
// when none does or the bus cannot be asked.
Result<void, std::string> status_notifier_watcher_present(GDBusConnection* bus);

class TrayIcon {
public:
    // `icon` is the default window icon's file, when there is one.
    TrayIcon(TrayActions actions, std::optional<std::string> icon);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Brings the icon in line with `enabled`: creates it once, removes it.
    Result<void, std::string> sync_tray(bool enabled);

    bool shown() const { return m_indicator != nullptr; }

    // Writes out what the session bus still holds for the panel, such as the
    // answer to the menu click that ended the program. The program ends with
    // _exit, which would cut it off, and the panel would see no answer.
    void flush_bus() const;

private:
    static void on_item(GtkMenuItem* item, gpointer self);

    TrayActions m_actions;
    std::optional<std::string> m_icon;
    // The shared session bus, held from the first look for a watcher until
    // the tray is gone. Dropped after that look, its last reference could
    // go on GDBus's worker thread while the indicator's own lookup of the
    // bus took it up half finalized (GLib 2.74): the icon then never
    // registered.
    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<AppIndicator> m_indicator;
    GtkWidget* m_menu = nullptr;  // referenced while the icon exists
};

}  // namespace vorn
