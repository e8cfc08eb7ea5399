// The shell's plugin commands as the browser test bridge answers them: no
// window, tray or desktop exists there, so each call is recorded for the test
// to read and answered as a quiet desktop would (nothing to update, the
// window not fullscreen, notifications allowed). The event plugin's listen
// and unlisten calls decide which shell events reach the page.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/command_invocation.hpp"

namespace vorn {

class ShellFakes {
public:
    static bool is_shell_command(std::string_view name) { return name.starts_with("plugin:"); }

    // Records the call; false when the page may not call a plugin command
    // of that name.
    bool call(std::string_view name, std::string_view body, CommandOutcome& outcome);

    bool listening(std::string_view event) const { return m_listened.contains(event); }

    // The page closed the window: the program ends.
    bool window_destroyed() const { return m_window_destroyed; }
    // The page asked to close the window: the shell hands that to the page's
    // close handler as a close request.
    bool take_close_request() { return std::exchange(m_close_requested, false); }

    // [{"command": name, "args": <the JSON the page sent>}, ...] in order.
    std::string calls_json() const;

private:
    struct Call {
        std::string command;
        std::string args;
    };

    std::vector<Call> m_calls;
    std::set<std::string, std::less<>> m_listened;
    bool m_autostart = false;
    bool m_fullscreen = false;
    bool m_window_destroyed = false;
    bool m_close_requested = false;
};

}  // namespace vorn
