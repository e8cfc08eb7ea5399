// The stored mention and channel-monitor rules. They are not cached: every
// test and feed loads them again, so a saved change counts at the next use.
#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/rules/rules.hpp"

namespace vorn {

inline constexpr std::string_view kMentionRulesUnreadable =
    "The saved mention settings are unreadable.";
inline constexpr std::string_view kMonitorRulesUnreadable =
    "The saved channel monitor settings are unreadable.";

// No row gives the default rules.
Result<MentionRules, ProfileError> load_mention_rules(ProfileStore& store);
Result<MonitorRules, ProfileError> load_monitor_rules(ProfileStore& store);

Result<void, ProfileError> save_mention_rules(ProfileStore& store, const MentionRules& rules);
Result<void, ProfileError> save_monitor_rules(ProfileStore& store, const MonitorRules& rules);

}  // namespace vorn
