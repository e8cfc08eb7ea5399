/*
 * Looks servers up in the shared `Sessions` map and hands out copies, so that callers can go on
 * without its lock. The two handle lookups take the lock themselves and turn a broken lock or a
 * missing entry into a sentence, while the activity check works on a map its caller has already
 * locked.
 */
#include "app/commands/session_access.hpp"

#include <optional>
#include <string>
#include <utility>

namespace vorn {

Result<SessionHandle> session_handle(Sessions& sessions, std::int64_t server_id) {
    auto guard = sessions.try_lock();
    if (!guard) {
        return fail(Error{std::string(kConnectionsUnavailable)});
    }
    auto entry = guard.value()->find(server_id);
    // The slot pointer is tested here because the next step dereferences it.
    if (entry == guard.value()->end() || !entry->second.handle.session) {
        return fail(Error{std::string(kServerNotConnected)});
    }
    std::optional<SessionHandle> current = clone_current_session(*entry->second.handle.session);
    // The slot exists but holds no session at the moment, which callers see as not connected.
    if (!current) {
        return fail(Error{std::string(kServerNotConnected)});
    }
    return std::move(*current);
}

Result<ConnectionHandle> connection_handle(Sessions& sessions, std::int64_t server_id) {
    auto guard = sessions.try_lock();
    if (!guard) {
        return fail(Error{std::string(kConnectionsUnavailable)});
    }
    auto entry = guard.value()->find(server_id);
    if (entry == guard.value()->end()) {
        return fail(Error{std::string(kServerNotConnected)});
    }
    const ConnectionHandle& held = entry->second.handle;
    // Never the journal's end: that belongs to the one journal task.
    return ConnectionHandle{held.session, held.shutdown, held.channel_keys, held.stop_requested,
                            nullptr};
}

bool session_is_active(const SessionMap& sessions, std::int64_t server_id) {
    auto entry = sessions.find(server_id);
    // An entry without a `core` has no state to ask, so it counts as inactive.
    if (entry == sessions.end() || !entry->second.core) {
        return false;
    }
    return entry->second.core->state_snapshot().status != SessionStatus::Disconnected;
}

}  // namespace vorn
