#include "app/shell/tray/tray_icon.hpp"

#include <gio/gio.h>

#include <system_error>
#include <thread>

namespace vorn {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemKey = "vorn-tray-item";

}  // namespace

void quit_fallback_thread(std::function<void(int)> exit) {
    std::this_thread::sleep_for(kQuitFallbackDelay);
    exit(0);
}

void handle_tray_menu(const TrayActions& actions, std::string_view item) {
    if (item == kTrayShowItem) {
        actions.show_window();
        return;
    }
    if (item != kTrayQuitItem) {
        return;
    }
    if (!actions.request_quit()) {
        actions.exit(0);
        return;
    }
    try {
        std::thread(quit_fallback_thread, actions.exit).detach();
    } catch (const std::system_error&) {
        // Without its fallback nothing could end a silent interface: end now,
        // as when the event cannot be delivered.
        actions.exit(0);
    }
}

Result<void, std::string> status_notifier_watcher_present(GDBusConnection* bus) {
    GErrorHolder error;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out());
    if (!answer) {
        return fail(error.message());
    }
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    if (!owned) {
        return fail(std::string("no StatusNotifier watcher runs on the session bus"));
    }
    return {};
}

TrayIcon::TrayIcon(TrayActions actions, std::optional<std::string> icon)
    : m_actions(std::move(actions)), m_icon(std::move(icon)) {}

TrayIcon::~TrayIcon() {
    if (m_menu) {
        g_object_unref(m_menu);
    }
}

void TrayIcon::flush_bus() const {
    if (m_bus) {
        g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
    }
}

void TrayIcon::on_item(GtkMenuItem* item, gpointer self) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemKey));
    handle_tray_menu(static_cast<TrayIcon*>(self)->m_actions, id ? id : "");
}

Result<void, std::string> TrayIcon::sync_tray(bool enabled) {
    if (!enabled) {
        if (m_indicator) {
            app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
            m_indicator.reset();
            gtk_widget_destroy(m_menu);
            g_object_unref(m_menu);
            m_menu = nullptr;
        }
        return {};
    }
    if (m_indicator) {
        return {};
    }
    if (!m_bus) {
        GErrorHolder error;
        m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!m_bus) {
            return fail(error.message());
        }
    }
    if (auto watcher = status_notifier_watcher_present(m_bus.get()); !watcher) {
        return watcher;
    }
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (auto [id, label] :
         {std::pair{kTrayShowItem, kTrayShowLabel}, std::pair{kTrayQuitItem, kTrayQuitLabel}}) {
        const std::string text(label);
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        g_object_set_data(G_OBJECT(item), kItemKey, const_cast<char*>(id.data()));
        g_signal_connect(item, "activate", G_CALLBACK(on_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    const std::string tooltip(kTrayTooltip);
    GObjectPtr<AppIndicator> indicator(app_indicator_new(
        "vorn", m_icon ? m_icon->c_str() : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!indicator) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
        return fail(std::string("the tray icon could not be created"));
    }
    app_indicator_set_title(indicator.get(), tooltip.c_str());
    app_indicator_set_menu(indicator.get(), GTK_MENU(menu));
    app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    m_indicator = std::move(indicator);
    m_menu = menu;
    return {};
}

}  // namespace vorn
