// The mention and channel-monitor rules with their two feeds across servers.
//
// The rules are read from the profile whenever they are needed, so a save is
// in force for the next message and the next listing. The feeds also depend
// on what only the running sessions know: the current nickname on each
// server and the channels joined there.
#pragma once

#include <vector>

#include "app/commands/session_access.hpp"
#include "app/shell/profile_state.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/profile/history/feeds.hpp"
#include "core/rules/rules_json.hpp"

namespace vorn {

// Messages each feed lists at most.
inline constexpr std::uint32_t kMentionFeedLimit = 200;
inline constexpr std::uint32_t kMonitorFeedLimit = 2000;

Result<MentionRules> mention_rules(const Profile& profile);
Result<void> set_mention_rules(const MentionRules& rules, const Profile& profile);
Result<MonitorRules> monitor_rules(const Profile& profile);
Result<void> set_monitor_rules(const MonitorRules& rules, const Profile& profile);

// Newest first.
Result<std::vector<FeedMessage>> list_mentions(const Profile& profile, Sessions& sessions);
Result<std::vector<FeedMessage>> list_monitored(const Profile& profile, Sessions& sessions);

// Only messages saved after the clear are listed again; none is deleted.
Result<void> clear_mentions(const Profile& profile);
Result<void> clear_monitor(const Profile& profile);

// With `Sessions` held: each running server's current nickname, or the
// channels it has joined.
SessionNicknames collect_session_nicknames(const SessionMap& sessions);
JoinedChannels collect_joined_channels(const SessionMap& sessions);

}  // namespace vorn
