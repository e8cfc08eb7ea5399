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

}  // namespace vorn
