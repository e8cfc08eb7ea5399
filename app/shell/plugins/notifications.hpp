// Desktop notifications through the desktop's notification daemon
// (libnotify). The title is plain text everywhere; the body is plain text
// too, so a daemon that reads markup in bodies gets it escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

struct NotificationRequest {
    std::string title;
    std::string body;
    std::optional<std::string> sound;  // a sound theme name
};

// The body as the daemon must receive it: with `body_markup`, the daemon
// reads markup, so & < and > are written as entities.
std::string notification_body_text(std::string_view body, bool body_markup);

class DesktopNotifier {
public:
    explicit DesktopNotifier(std::string application_name);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // The desktop asks no permission: notifications are allowed whenever the
    // library could start.
    bool permission_granted() const { return m_ready; }
    // "granted" or "denied".
    std::string request_permission() const { return m_ready ? "granted" : "denied"; }

    Result<void, std::string> notify(const NotificationRequest& request) const;

private:
    bool m_ready = false;
};

}  // namespace vorn
