// Loading and saving the rule documents under their settings keys.
#include "core/profile/settings/rule_documents.hpp"

#include "core/profile/settings/settings_table.hpp"
#include "core/rules/rules_json.hpp"

namespace vorn {

// Both rule sets load through the shared document loader, each with its own key and error
// sentence, but are saved as text made by their own serializers.
Result<MentionRules, ProfileError> load_mention_rules(ProfileStore& store) {
    return load_setting_document<MentionRules>(store, kMentionRulesKey, kMentionRulesUnreadable);
}

Result<MonitorRules, ProfileError> load_monitor_rules(ProfileStore& store) {
    return load_setting_document<MonitorRules>(store, kMonitorRulesKey, kMonitorRulesUnreadable);
}

// The stored text is exactly what the serializer returns, so changing its output changes the saved
// form that load_mention_rules must still read.
Result<void, ProfileError> save_mention_rules(ProfileStore& store, const MentionRules& rules) {
    return write_setting(store, kMentionRulesKey, serialize_mention_rules(rules));
}

Result<void, ProfileError> save_monitor_rules(ProfileStore& store, const MonitorRules& rules) {
    return write_setting(store, kMonitorRulesKey, serialize_monitor_rules(rules));
}

}  // namespace vorn
