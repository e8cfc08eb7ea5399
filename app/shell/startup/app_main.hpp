// The process entry of the desktop program: builds the configuration, records
// the client version, installs the plugins, creates the window and the tray,
// runs setup, installs the command dispatcher and runs the event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/shell/command_invocation.hpp"
#include "app/shell/shared_states.hpp"
#include "app/shell/startup/app_context.hpp"
#include "app/shell/startup/setup_app.hpp"

namespace vorn {

// What the command dispatcher may use of the running shell.
struct ShellServices {
    // The tray's sync and the shell's exit are in the states, set by start-up.
    AppStates& states;
    const AppContext& context;
};

// Makes the dispatcher once setup has built the states.
using DispatcherFactory = std::function<CommandHandler(ShellServices&)>;

// Builds the configuration on its own thread and records the client version:
// the first steps of every way the program runs. None, with the exit code
// set, when start-up must stop (the reason is on standard error).
std::optional<AppContext> prepare_program(const PageSource& pages, int& failure_code);

// Runs the program. Ends the process with the requested code when the event
// loop ends; returns only the exit code of a start-up that failed.
int app_main(int argc, char** argv, const PageSource& pages, const DispatcherFactory& dispatcher);

}  // namespace vorn
