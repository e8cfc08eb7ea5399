// The settings holder: one value shared by every handle.
#include "core/profile/settings/settings_holder.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SettingsHolder, StartsWithTheDefaultsAndSharesReplacements) {
    const SettingsHandle holder = make_settings_holder();
    const SettingsHandle session_copy = holder;
    EXPECT_EQ(settings_snapshot(*session_copy), GeneralSettings{});

    GeneralSettings changed;
    changed.reply_version = false;
    changed.keep_running = true;
    replace_settings(*holder, changed);
    EXPECT_EQ(settings_snapshot(*session_copy), changed);
}

}  // namespace
}  // namespace vorn
