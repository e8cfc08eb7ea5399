// Readers of the settings holder see either the old or the new value, whole,
// while a writer replaces it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/profile/settings/settings_holder.hpp"

namespace vorn {
namespace {

GeneralSettings all(bool on) {
    GeneralSettings settings;
    for (const auto& key : kGeneralSettingsKeys) {
        settings.*key.member = on;
    }
    return settings;
}

TEST(SettingsHolderConcurrency, SnapshotsAreNeverTorn) {
    const SettingsHandle holder = make_settings_holder(all(false));
    std::atomic<bool> torn{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([holder, &torn] {
            for (int i = 0; i < 2000; ++i) {
                const GeneralSettings seen = settings_snapshot(*holder);
                if (seen != all(false) && seen != all(true)) {
                    torn = true;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        replace_settings(*holder, all(i % 2 == 0));
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace vorn
