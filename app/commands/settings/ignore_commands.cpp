#include "app/commands/settings/ignore_commands.hpp"

#include <utility>

#include "app/commands/profile/profile_frame.hpp"
#include "app/commands/session_access.hpp"
#include "core/profile/servers/ignores.hpp"

namespace vorn {
namespace {

// Writes the change, reads the server's new list under the same hold of the
// database lock, then hands that list to the running session, if any.
template <class Change>
Result<void> change_ignores(std::int64_t id, const Profile& profile, Sessions& sessions,
                            Change change) {
    auto entries = run_store_operation(
        profile, [&](ProfileStore& store) -> Result<std::vector<IgnoreEntry>, ProfileError> {
            if (auto changed = change(store); !changed) {
                return fail(std::move(changed).error());
            }
            return list_ignore_entries(store, id);
        });
    if (!entries) {
        return fail(std::move(entries).error());
    }
    // The profile holds the change; a server without a running session reads
    // it when it starts.
    if (auto session = session_handle(sessions, id); session) {
        replace_ignore_list(*session->ignore_list, std::move(entries).value());
    }
    return {};
}

}  // namespace

Result<std::vector<IgnoreEntry>> list_ignores(std::uint64_t id, const Profile& profile) {
    const auto server = static_cast<std::int64_t>(id);
    return run_store_operation(
        profile, [&](ProfileStore& store) { return list_ignore_entries(store, server); });
}

Result<void> add_ignore(std::uint64_t id, const std::string& nick, const std::string& channel,
                        const Profile& profile, Sessions& sessions) {
    const auto server = static_cast<std::int64_t>(id);
    return change_ignores(server, profile, sessions, [&](ProfileStore& store) {
        return add_ignore_entry(store, server, nick, channel);
    });
}

Result<void> remove_ignore(std::uint64_t id, const std::string& nick, const std::string& channel,
                           const Profile& profile, Sessions& sessions) {
    const auto server = static_cast<std::int64_t>(id);
    return change_ignores(server, profile, sessions, [&](ProfileStore& store) {
        return remove_ignore_entry(store, server, nick, channel);
    });
}

}  // namespace vorn
