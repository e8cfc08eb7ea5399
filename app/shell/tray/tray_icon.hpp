// The notification-area icon "main" with its two-item menu, shown while the
// general setting keepRunning is on, and what its menu items do.
//
// The icon is an Ayatana AppIndicator, shown by the desktop's StatusNotifier
// host. It is made only while a StatusNotifier watcher runs on the session
// bus, and counts as shown once the library says it registered with that
// watcher. The library can lose its own registration for good (its two
// asynchronous session-bus lookups answer in either order, and one order
// leaves it without a watcher proxy), so an icon that has not registered
// within a bound is dropped and made again, a few times, before the tray is
// reported as not shown.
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
// The item's first id; it names the item's path on the session bus.
inline constexpr std::string_view kTrayItemId = "vorn";

// How long a quit from the tray waits for the interface before the shell
// ends the program itself.
inline constexpr std::chrono::seconds kQuitFallbackDelay{3};

// The slowest registration seen on a loaded machine took 7.6 s.
inline constexpr std::chrono::milliseconds kRegistrationBound{20000};
inline constexpr int kRegistrationAttempts = 3;

// How long each indicator may take to register, and how many are made in
// turn before the tray counts as not shown.
struct TrayRegistration {
    std::chrono::milliseconds bound = kRegistrationBound;
    int attempts = kRegistrationAttempts;
};

// The defaults, or the values of VORN_TRAY_REGISTRATION_MS and
// VORN_TRAY_REGISTRATION_ATTEMPTS when they are positive numbers: the tests
// that force a lost registration set them, so they need not wait a minute.
TrayRegistration tray_registration_from_env();

// The shell's error text when no indicator registered in time.
inline constexpr std::string_view kTrayNotRegistered =
    "the icon did not register with the StatusNotifier watcher";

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
    TrayIcon(TrayActions actions, std::optional<std::string> icon,
             TrayRegistration registration = {});
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Brings the icon in line with `enabled`: creates it once, removes it.
    // Success means the icon was made while a watcher runs; whether it is
    // shown is known only once it registers (see `on_unshown`).
    Result<void, std::string> sync_tray(bool enabled);

    // Called on the main thread, with the shell's error, when the icon that
    // sync_tray made never registered and has been removed; a later
    // sync_tray(true) makes it anew.
    void on_unshown(std::function<void(const std::string&)> unshown) {
        m_unshown = std::move(unshown);
    }

    // The icon exists, registered or not.
    bool made() const { return m_indicator != nullptr; }
    // The library reported the icon registered with the watcher.
    bool shown() const { return m_indicator != nullptr && m_registered; }

    // Writes out what the session bus still holds for the panel, such as the
    // answer to the menu click that ended the program. The program ends with
    // _exit, which would cut it off, and the panel would see no answer.
    void flush_bus() const;

private:
    static void on_item(GtkMenuItem* item, gpointer self);
    static void on_connection_changed(AppIndicator* indicator, gboolean connected, gpointer self);
    static gboolean on_bound(gpointer self);

    // Makes an indicator with the menu and waits the bound for it.
    Result<void, std::string> make_indicator();
    // `bound_passed`: dropped because it did not register within the bound.
    void drop_indicator(bool bound_passed = false);
    void remove(bool bound_passed = false);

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
    TrayRegistration m_registration;
    std::function<void(const std::string&)> m_unshown;
    // The item's id, which names its path on the bus.
    std::string m_item_id{kTrayItemId};
    int m_item_ids = 1;
    bool m_registered = false;
    int m_attempt = 0;     // indicators made for the icon now wanted
    guint m_bound = 0;     // the pending bound's source, 0 when none
    gulong m_changed = 0;  // the indicator's connection-changed handler
};

}  // namespace vorn
