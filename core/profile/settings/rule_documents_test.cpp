// The stored mention and monitor rules on a real profile file.
#include "core/profile/settings/rule_documents.hpp"

#include <gtest/gtest.h>

#include "core/rules/rules_json.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Takes both rule documents through a profile: defaults with no rows, then a save and a load, then
// text that cannot be read. The two kinds are stored side by side in one profile, so a mixed-up
// key or error sentence would show.
TEST(RuleDocuments, LoadDefaultsSaveAndLoadBack) {
    TestProfile profile;
    EXPECT_EQ(load_mention_rules(profile.store()).value(), MentionRules{});
    EXPECT_EQ(load_monitor_rules(profile.store()).value(), MonitorRules{});

    // Each record differs from its defaults in one place, so a load that ignored the row would
    // fail the comparison.
    MentionRules mentions;
    mentions.matches = {WordRule{{"release"}, true, {}, {}}};
    MonitorRules monitor;
    monitor.exclude.channels = {"#noise"};
    ASSERT_TRUE(save_mention_rules(profile.store(), mentions));
    ASSERT_TRUE(save_monitor_rules(profile.store(), monitor));
    EXPECT_EQ(load_mention_rules(profile.store()).value(), mentions);
    EXPECT_EQ(load_monitor_rules(profile.store()).value(), monitor);
    EXPECT_EQ(profile.stored("mentions"), serialize_mention_rules(mentions));
    EXPECT_EQ(profile.stored("channel_monitor"), serialize_monitor_rules(monitor));
}

TEST(RuleDocuments, UnreadableDocumentsGiveTheirSentences) {
    TestProfile profile;
    // The two texts fail at different stages: the first is not JSON at all, the second is valid
    // JSON whose `include` has the wrong type.
    profile.put_text("mentions", "{not json");
    profile.put_text("channel_monitor", R"({"include":null})");
    const auto mentions = load_mention_rules(profile.store());
    ASSERT_FALSE(mentions);
    EXPECT_EQ(mentions.error(),
              ProfileError::invalid("The saved mention settings are unreadable."));
    const auto monitor = load_monitor_rules(profile.store());
    ASSERT_FALSE(monitor);
    EXPECT_EQ(monitor.error(),
              ProfileError::invalid("The saved channel monitor settings are unreadable."));
}

}  // namespace
}  // namespace vorn
