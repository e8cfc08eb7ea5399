// The five states that start-up builds once and hands to every command:
// `Profile` (profile_state.hpp), `Sessions`, `Launched`, `Views` and
// `TrayMissing`. They live until the process ends and are never replaced;
// only their contents change.
//
// Lock order for every command: `Sessions` before the database (slot, then
// handle); `Sessions` before `Views`; `Views` before a subscription's queue;
// the credential lock before the database.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/shell/profile_state.hpp"
#include "core/base/poisoning_lock.hpp"
#include "core/base/result.hpp"
#include "core/session/supervision/connection_handle.hpp"
#include "core/state/session_core.hpp"
#include "core/state/subscription.hpp"

namespace vorn {

inline constexpr std::string_view kConnectionsUnavailable = "Connections are unavailable.";

inline constexpr const char* kSessionsLockPoisoned = "sessions lock poisoned";
inline constexpr const char* kViewsLockPoisoned = "views lock poisoned";

// One running server: its supervised connection and the core its journal
// writes.
struct RunningConnection {
    ConnectionHandle handle;
    std::shared_ptr<SessionCore> core;
};

using Sessions = PoisoningLock<std::unordered_map<std::int64_t, RunningConnection>, std::mutex,
                               OffConnectionWorkers>;

// One interface subscription to a server's events.
struct View {
    std::int64_t server_id = 0;
    std::shared_ptr<Subscription> queue;
};

struct ViewTable {
    std::unordered_map<std::uint64_t, View> views;
    std::uint64_t last_id = 0;  // the first id handed out is 1
};

using Views = PoisoningLock<ViewTable>;

// Set by the automatic connection at launch, so it runs once per process.
using Launched = std::atomic<bool>;

// True when the tray icon could not be shown: not made at start-up, or made
// at start-up or by a save and never registered with the watcher.
using TrayMissing = std::atomic<bool>;

// Brings the tray icon in line with the keepRunning switch, on the main
// thread: shows it (again, when it is missing) for true, removes it for
// false. The shell's error when the icon could not be made or removed.
using TraySync = std::function<Result<void, std::string>(bool keep_running)>;

// How the shell ends the program: its event loop stops and the process exits
// with the code given.
using ExitApplication = std::function<void(int exit_code)>;

// Everything a command may ask for. Built once by start-up; commands hold a
// reference and take only the states they declare.
struct AppStates {
    explicit AppStates(Profile profile_state)
        : profile(std::move(profile_state)),
          sessions(kSessionsLockPoisoned),
          views(kViewsLockPoisoned) {}

    AppStates(const AppStates&) = delete;
    AppStates& operator=(const AppStates&) = delete;

    Profile profile;
    Sessions sessions;
    Launched launched{false};
    Views views;
    TrayMissing tray_missing{false};
    // Set by start-up once the application exists. Without it no icon can be
    // shown, and there is none to remove.
    TraySync sync_tray;
    // Whether this copy may look for and install updates itself; start-up
    // sets it from how the program was packaged.
    bool updates_supported = false;
    // Set by start-up once the shell's event loop exists; until then a quit
    // request has nothing to stop.
    ExitApplication exit_application;
};

}  // namespace vorn
