// The session's profile callbacks (see session_callbacks.hpp).
#include "core/profile/tasks/session_callbacks.hpp"

#include <utility>

#include "core/profile/servers/sts_policies.hpp"

namespace vorn {

// Each factory returns a closure that owns its captures, the shared profile handle included, so it
// stays usable after the factory returns. The store is opened anew through with_open_store on
// every call, not when the callback is made.
HistoryCatchUpPoint make_history_catch_up_point(ProfileHandle profile, std::int64_t server_id) {
    return [profile = std::move(profile), server_id](std::string_view buffer) {
        auto answer = with_open_store(*profile, [&](ProfileStore& store) {
            return history_catch_up_time(store, server_id, buffer);
        });
        // The outer result fails when the store could not be used, the inner when the history read
        // failed.
        if (!answer || !*answer) {
            return CatchUp{CatchUp::Kind::SavingOff};
        }
        return answer->value();
    };
}

SaveStsPolicy make_save_sts_policy(ProfileHandle profile, std::string host, WallClock clock) {
    return [profile = std::move(profile), host = std::move(host), clock = std::move(clock)](
               std::uint16_t port, std::uint64_t duration_seconds) {
        (void)with_open_store(*profile, [&](ProfileStore& store) {
            // Read under the lock, as the policy's start.
            const std::int64_t now_ms = sts_time_ms(clock());
            return record_sts_policy(store, host, port, duration_seconds, now_ms).has_value();
        });
    };
}

}  // namespace vorn
