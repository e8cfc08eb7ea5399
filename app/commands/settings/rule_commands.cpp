/*
 * Serves the rule settings and the two message feeds from the profile store. Reading, saving and
 * clearing are single store operations. A feed takes two steps: it copies what it needs from the
 * running sessions, then queries the store with that copy. The session lock is released between
 * the steps, so it is never held together with the database, and a nickname or channel that
 * changes in between shows up only in the next listing.
 */
#include "app/commands/settings/rule_commands.hpp"

#include <string>
#include <utility>

#include "app/commands/profile/profile_frame.hpp"
#include "app/commands/session_access.hpp"
#include "core/profile/settings/cleared_marks.hpp"
#include "core/profile/settings/rule_documents.hpp"

namespace vorn {
namespace {

// What `gather` takes from each running server's state, keyed by server id,
// with `Sessions` released before the profile is touched.
template <class Map, class Gather>
Result<Map> gathered(Sessions& sessions, Gather gather) {
    // Without the lock the feed fails outright. Going on with an empty map would look as if no
    // server were running and could give a misleading list.
    auto running = sessions.try_lock();
    if (!running) {
        return fail(Error{std::string(kConnectionsUnavailable)});
    }
    // The map is built while the guard is alive and the lock ends on return, so gather must return
    // copies and nothing that points into the sessions.
    return gather(*running.value());
}

}  // namespace

Result<MentionRules> mention_rules(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return load_mention_rules(store); });
}

Result<void> set_mention_rules(const MentionRules& rules, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return save_mention_rules(store, rules); });
}

Result<MonitorRules> monitor_rules(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return load_monitor_rules(store); });
}

Result<void> set_monitor_rules(const MonitorRules& rules, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return save_monitor_rules(store, rules); });
}

Result<std::vector<FeedMessage>> list_mentions(const Profile& profile, Sessions& sessions) {
    // A failure here returns before the profile is opened. With no running session the map is
    // empty, and the query still runs.
    auto nicknames = gathered<SessionNicknames>(sessions, collect_session_nicknames);
    if (!nicknames) {
        return fail(std::move(nicknames).error());
    }
    return run_store_operation(profile, [&](ProfileStore& store) {
        return list_mentions_rows(store, *nicknames, kMentionFeedLimit);
    });
}

Result<std::vector<FeedMessage>> list_monitored(const Profile& profile, Sessions& sessions) {
    auto channels = gathered<JoinedChannels>(sessions, collect_joined_channels);
    if (!channels) {
        return fail(std::move(channels).error());
    }
    // The lambda borrows the local channel map, which works because the operation finishes before
    // this function returns.
    return run_store_operation(profile, [&](ProfileStore& store) {
        return list_monitored_rows(store, *channels, kMonitorFeedLimit);
    });
}

Result<void> clear_mentions(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return store_mentions_cleared(store); });
}

Result<void> clear_monitor(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return store_monitor_cleared(store); });
}

// Session status is not checked, so a server that is still connecting contributes the nickname in
// its snapshot as well.
SessionNicknames collect_session_nicknames(const SessionMap& sessions) {
    SessionNicknames nicknames;
    for (const auto& [id, connection] : sessions) {
        nicknames.emplace(id, connection.core->state_snapshot().nickname);
    }
    return nicknames;
}

JoinedChannels collect_joined_channels(const SessionMap& sessions) {
    JoinedChannels channels;
    for (const auto& [id, connection] : sessions) {
        // A server that has joined nothing still gets an entry, with no channels in it, and so
        // differs from a server that is not running and has no entry.
        channels.emplace(id, connection.core->state_snapshot().joined);
    }
    return channels;
}

}  // namespace vorn
