#include "app/shell/tray/tray_icon.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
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

namespace {

std::optional<long> positive_variable(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

TrayRegistration tray_registration_from_env() {
    TrayRegistration registration;
    if (auto bound = positive_variable("VORN_TRAY_REGISTRATION_MS")) {
        registration.bound = std::chrono::milliseconds(*bound);
    }
    if (auto attempts = positive_variable("VORN_TRAY_REGISTRATION_ATTEMPTS")) {
        registration.attempts = static_cast<int>(std::min(*attempts, 100L));
    }
    return registration;
}

TrayIcon::TrayIcon(TrayActions actions, std::optional<std::string> icon,
                   TrayRegistration registration)
    : m_actions(std::move(actions)), m_icon(std::move(icon)), m_registration(registration) {}

TrayIcon::~TrayIcon() {
    remove();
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

void TrayIcon::on_connection_changed(AppIndicator*, gboolean connected, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    // A registration lost later (the panel restarted) is the library's to
    // make again when a watcher returns; only the first one is waited for.
    tray->m_registered = connected;
    if (connected && tray->m_bound != 0) {
        g_source_remove(tray->m_bound);
        tray->m_bound = 0;
    }
}

gboolean TrayIcon::on_bound(gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    tray->m_bound = 0;
    if (tray->m_registered) {
        return G_SOURCE_REMOVE;
    }
    auto watcher = status_notifier_watcher_present(tray->m_bus.get());
    std::string why = watcher ? std::string(kTrayNotRegistered) : watcher.error();
    if (watcher && tray->m_attempt < tray->m_registration.attempts) {
        tray->drop_indicator(true);
        auto made = tray->make_indicator();
        if (made) {
            return G_SOURCE_REMOVE;
        }
        why = made.error();
    }
    tray->remove(true);
    if (tray->m_unshown) {
        tray->m_unshown(why);
    }
    return G_SOURCE_REMOVE;
}

void TrayIcon::drop_indicator(bool bound_passed) {
    if (m_bound != 0) {
        g_source_remove(m_bound);
        m_bound = 0;
    }
    if (m_indicator) {
        g_signal_handler_disconnect(m_indicator.get(), m_changed);
        m_changed = 0;
        app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
        if (bound_passed) {
            // An indicator that lost its registration keeps a reference to
            // itself that it never gives back (the watcher proxy it asked for
            // was refused), so dropping ours would leave its item and menu
            // exported under its path, and the next indicator could not
            // export its own there. Its bus lookups have answered long
            // before the bound, so disposing it withdraws them for good.
            g_object_run_dispose(G_OBJECT(m_indicator.get()));
        } else if (!m_registered) {
            // Removed before it registered: it may have lost its
            // registration, or its bus lookup may still be on its way, which
            // would export the item again on a disposed object. It is only
            // let go, and may keep its path; the next indicator takes a path
            // of its own. A registered one is gone with our reference.
            m_item_id = std::string(kTrayItemId) + "-" + std::to_string(++m_item_ids);
        }
        m_indicator.reset();
    }
    m_registered = false;
}

void TrayIcon::remove(bool bound_passed) {
    drop_indicator(bound_passed);
    m_attempt = 0;
    if (m_menu) {
        gtk_widget_destroy(m_menu);
        g_object_unref(m_menu);
        m_menu = nullptr;
    }
}

Result<void, std::string> TrayIcon::make_indicator() {
    const std::string tooltip(kTrayTooltip);
    GObjectPtr<AppIndicator> indicator(
        app_indicator_new(m_item_id.c_str(), m_icon ? m_icon->c_str() : "",
                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!indicator) {
        return fail(std::string("the tray icon could not be created"));
    }
    ++m_attempt;
    m_changed = g_signal_connect(indicator.get(), APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                                 G_CALLBACK(on_connection_changed), this);
    app_indicator_set_title(indicator.get(), tooltip.c_str());
    app_indicator_set_menu(indicator.get(), GTK_MENU(m_menu));
    app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    m_indicator = std::move(indicator);
    m_bound = g_timeout_add(static_cast<guint>(m_registration.bound.count()), on_bound, this);
    return {};
}

Result<void, std::string> TrayIcon::sync_tray(bool enabled) {
    if (!enabled) {
        remove();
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
    m_menu = menu;
    if (auto made = make_indicator(); !made) {
        remove();
        return made;
    }
    return {};
}

}  // namespace vorn
