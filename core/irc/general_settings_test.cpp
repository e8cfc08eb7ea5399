// The general switches: their defaults and the stored key of each, in order.
#include "core/irc/general_settings.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorn {
namespace {

struct ExpectedSwitch {
    std::string_view key;
    bool default_value;
};

// The stored document's keys and defaults, copied from the settings format;
// a rename here would orphan every saved profile.
constexpr ExpectedSwitch kExpected[] = {
    {"showJoin", true},       {"showPart", true},       {"showQuit", true},
    {"showKick", true},       {"showNickChange", true}, {"replyVersion", true},
    {"replyTime", true},      {"replyPing", true},      {"replySource", true},
    {"keepRunning", false},   {"notifyDirect", true},   {"notifyMentions", true},
    {"notifyChannel", false}, {"notifyContent", false}, {"notifySound", false},
    {"sendTyping", false},    {"checkUpdates", false},
};

TEST(GeneralSettingsTest, KeysAndDefaultsInDocumentOrder) {
    ASSERT_EQ(std::size(kExpected), kGeneralSettingsKeys.size());
    const GeneralSettings defaults;
    for (std::size_t i = 0; i < kGeneralSettingsKeys.size(); ++i) {
        SCOPED_TRACE(kExpected[i].key);
        EXPECT_EQ(kGeneralSettingsKeys[i].key, kExpected[i].key);
        EXPECT_EQ(defaults.*kGeneralSettingsKeys[i].member, kExpected[i].default_value);
    }
}

TEST(GeneralSettingsTest, EachKeyReachesItsOwnSwitch) {
    for (const auto& entry : kGeneralSettingsKeys) {
        SCOPED_TRACE(entry.key);
        GeneralSettings flipped;
        flipped.*entry.member = !(flipped.*entry.member);
        EXPECT_NE(flipped, GeneralSettings{});
        std::size_t changed = 0;
        for (const auto& other : kGeneralSettingsKeys) {
            changed += (flipped.*other.member != GeneralSettings{}.*other.member) ? 1 : 0;
        }
        EXPECT_EQ(changed, 1u);
    }
}

}  // namespace
}  // namespace vorn
