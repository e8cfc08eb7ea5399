// Shared states for command tests: a `Profile` over a test profile (or over
// an empty slot, as while the profile waits for its upgrade), and running
// connections put into `Sessions` by hand, with a core in a chosen state and,
// when asked, a current session whose requests the test can read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/shared_states.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/watch.hpp"
#include "core/session/session_handle.hpp"
#include "core/state/session_core.hpp"

namespace vorn::test {

inline Profile command_profile(ProfileHandle database) {
    return Profile{"profile.db", "app.vorn.test", make_credential_lock(), make_settings_holder(),
                   make_database_slot(std::move(database))};
}

// A profile that waits for its upgrade: the slot is empty.
inline Profile profile_needing_upgrade() {
    return command_profile(nullptr);
}

// The caller's side of a session that nobody runs: requests stay queued in
// `requests` for the test to read.
struct IdleSession {
    SessionHandle handle;
    Receiver<SessionRequest> requests;
    WatchReceiver<bool> cancelled;
};

inline IdleSession idle_session() {
    auto [request_sender, requests] = make_channel<SessionRequest>(64);
    auto [cancel_sender, cancelled] = make_watch(false);
    SessionHandle handle{std::make_shared<SessionIgnoreList>(),
                         std::make_shared<ChannelListCache>(),
                         std::move(request_sender),
                         std::move(cancel_sender),
                         Notifier(),
                         true};
    return {std::move(handle), std::move(requests), std::move(cancelled)};
}

// A running connection whose core shows `status`; with `session` set, that
// session is the current one.
inline RunningConnection running_connection(SessionStatus status,
                                            std::optional<SessionHandle> session = std::nullopt) {
    SessionState state;
    state.status = status;
    state.nickname = "me";
    auto slot =
        std::make_shared<CurrentSessionSlot>(kCurrentSessionLockPoisoned, std::move(session));
    ConnectionHandle handle{std::move(slot), nullptr, nullptr,
                            std::make_shared<std::atomic<bool>>(false), nullptr};
    return {std::move(handle), std::make_shared<SessionCore>(std::move(state))};
}

// Leaves `lock` broken, as a holder that failed while holding it does.
template <class Lock>
void break_lock(Lock& lock) {
    try {
        auto guard = lock.lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace vorn::test
