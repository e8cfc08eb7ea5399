// The one open profile connection of the process, shared by everything that
// stores or reads: the journal's and the session's store tasks on the
// blocking pool, and the desktop commands.
//
// SQLite's connection is not to be used by two threads at once and several
// operations read, decide and write, so every use goes through the profile
// database lock. The slot is empty while the profile waits for its upgrade.
// A holder that fails while holding the lock leaves it broken: nobody can
// tell what the half-done operation left in the connection, so later holders
// are refused instead of guessing. On the IRC side that refusal is not fatal;
// it only marks the database as unavailable.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/base/poisoning_lock.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

inline constexpr const char* kProfileLockPoisoned = "profile database lock poisoned";

// The open store, or nothing while the profile needs an upgrade.
using ProfileDatabase =
    PoisoningLock<std::optional<ProfileStore>, std::mutex, OffConnectionWorkers>;

// Shared by reference counting; the store lives as long as its last borrower.
using ProfileHandle = std::shared_ptr<ProfileDatabase>;

inline ProfileHandle make_profile_handle(std::optional<ProfileStore> store) {
    return std::make_shared<ProfileDatabase>(kProfileLockPoisoned, std::move(store));
}

// Runs `work` on the open store while holding the lock. Nothing when the lock
// is broken or no store is open; `work` then does not run. An exception from
// `work` leaves the lock broken and passes on.
template <class F>
auto with_open_store(ProfileDatabase& database, F&& work)
    -> std::optional<std::invoke_result_t<F&, ProfileStore&>> {
    auto guard = database.try_lock();
    if (!guard || !guard.value()->has_value()) {
        return std::nullopt;
    }
    return std::forward<F>(work)(**guard.value());
}

}  // namespace vorn
