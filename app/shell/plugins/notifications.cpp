/*
 * Shows desktop notifications through libnotify and turns its failures into sentences for the
 * page. For each notification, notify() asks the daemon whether it reads markup, has the body
 * escaped to suit, and sends it. Library start-up happens in the constructor, and its result
 * decides whether notify() tries at all.
 */
#include "app/shell/plugins/notifications.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <cstring>

#include "app/shell/plugins/glib_handles.hpp"

namespace vorn {

namespace {

// Whether the running daemon lists `capability`; asked per notification,
// because the daemon may be replaced while the program runs.
bool daemon_has_capability(const char* capability) {
    // The caller owns the list and its strings, so both are freed below. A null list, as after a
    // failed query, skips the loop and counts as lacking the capability.
    GList* capabilities = notify_get_server_caps();
    bool found = false;
    for (GList* item = capabilities; item != nullptr; item = item->next) {
        if (std::strcmp(static_cast<const char*>(item->data), capability) == 0) {
            found = true;
        }
    }
    g_list_free_full(capabilities, g_free);
    return found;
}

// What the page shows after "Notifications could not be shown: ": a plain
// sentence, not the D-Bus error, whose names mean nothing to the user.
std::string failure_sentence(const GErrorHolder& error) {
    if (error.matches(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        error.matches(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        error.matches(G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)) {
        return "no notification service is running.";
    }
    return "the notification was not shown.";
}

}  // namespace

std::string notification_body_text(std::string_view body, bool body_markup) {
    if (!body_markup) {
        return std::string(body);
    }
    // One pass over the input, so the ampersands written here are not escaped again, while one
    // already in the body is: "&lt;" becomes "&amp;lt;".
    std::string out;
    out.reserve(body.size());
    for (char c : body) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// libnotify's state belongs to the process: if it is already initialised, it is used as it is and
// this name is not applied.
DesktopNotifier::DesktopNotifier(std::string application_name)
    : m_ready(notify_is_initted() || notify_init(application_name.c_str())) {}

// The library is left initialised, because another notifier in the process may still be using it.
DesktopNotifier::~DesktopNotifier() = default;

Result<void, std::string> DesktopNotifier::notify(const NotificationRequest& request) const {
    if (!m_ready) {
        return fail(std::string("notifications are unavailable."));
    }
    const std::string body =
        notification_body_text(request.body, daemon_has_capability("body-markup"));
    GObjectPtr<NotifyNotification> notification(
        notify_notification_new(request.title.c_str(), body.c_str(), nullptr));
    if (request.sound) {
        notify_notification_set_hint_string(notification.get(), "sound-name",
                                            request.sound->c_str());
    }
    GErrorHolder error;
    if (!notify_notification_show(notification.get(), error.out())) {
        return fail(failure_sentence(error));
    }
    return {};
}

}  // namespace vorn
