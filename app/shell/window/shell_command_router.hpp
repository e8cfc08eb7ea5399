// Routes every command the page calls: the shell's own commands (window,
// events and the plugins), allowed only as the permission set says, and the
// program's named commands, handed to the installed dispatcher. Whatever
// nothing handles is answered "Command {} not found" with its name.
#pragma once

#include <string>
#include <string_view>

#include "app/shell/command_invocation.hpp"
#include "app/shell/plugins/autostart.hpp"
#include "app/shell/plugins/notifications.hpp"
#include "app/shell/plugins/restart.hpp"
#include "app/shell/plugins/updater.hpp"
#include "app/shell/window/permission_set.hpp"

namespace vorn {

class MainWindow;

// The plugins the shell's commands reach, in the order they are installed.
struct ShellPlugins {
    Autostart& autostart;
    DesktopNotifier& notifier;
    Updater& updater;
    ProcessRestart& restart;
};

class ShellCommandRouter {
public:
    ShellCommandRouter(PermissionSet permissions, ShellPlugins plugins);

    void set_window(MainWindow* window) { m_window = window; }
    // The dispatcher of the program's named commands.
    void set_handler(CommandHandler handler) { m_handler = std::move(handler); }

    // On the main thread. Answers at once or hands the reply on.
    void route(CommandInvocation invocation);

private:
    void run_shell_command(CommandInvocation& invocation);

    PermissionSet m_permissions;
    ShellPlugins m_plugins;
    MainWindow* m_window = nullptr;
    CommandHandler m_handler;
};

}  // namespace vorn
