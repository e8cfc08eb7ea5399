// The frame of a profile command that makes one store call: borrow the open
// profile, hold its lock for that call alone, and turn a store failure into
// the sentence the interface shows.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "app/commands/profile_access.hpp"
#include "app/shell/profile_state.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "core/base/result.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// The value type of the store call `Operation` makes.
template <class Operation>
using StoreValue = typename std::invoke_result_t<Operation&, ProfileStore&>::value_type;

// Runs `operation` on the locked store; its value, or the frame's or the
// store's sentence. The lock is released before the handle copy is dropped.
template <class Operation>
Result<StoreValue<Operation>> run_store_operation(const Profile& profile, Operation&& operation) {
    auto handle = profile_database(profile);
    if (!handle) {
        return fail(std::move(handle).error());
    }
    auto guard = lock_open_profile(**handle);
    if (!guard) {
        return fail(std::move(guard).error());
    }
    auto outcome = std::forward<Operation>(operation)(**guard.value());
    if (!outcome) {
        return fail(store_error_text(outcome.error()));
    }
    if constexpr (std::is_void_v<StoreValue<Operation>>) {
        return {};
    } else {
        return std::move(outcome).value();
    }
}

// For commands that only read. A clear of a large history holds the lock
// for seconds; rather than wait for it, such a command then reads through a
// connection of its own, which sees the last committed state (the history
// as it was before the clear) while the holder writes. Any failure there (an
// operation that writes after all is refused by that connection) runs the
// operation under the lock as usual.
template <class Operation>
Result<StoreValue<Operation>> run_read_operation(const Profile& profile, Operation&& operation) {
    // Only a glance at the database lock: finding the handle takes only the
    // slot's lock, which a clear does not hold.
    bool held_by_another = false;
    if (auto handle = profile_database(profile)) {
        auto free = (*handle)->lock_if_free();
        held_by_another = free && !free->has_value();
    }
    if (held_by_another) {
        if (auto reader = ProfileStore::open_reader(profile.db_path)) {
            auto outcome = operation(*reader);
            if (outcome) {
                if constexpr (std::is_void_v<StoreValue<Operation>>) {
                    return {};
                } else {
                    return std::move(outcome).value();
                }
            }
        }
    }
    return run_store_operation(profile, std::forward<Operation>(operation));
}

}  // namespace vorn
