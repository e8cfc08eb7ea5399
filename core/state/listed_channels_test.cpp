/*
 * Checks that the channel list keeps arrival order across run boundaries and that a snapshot is
 * unaffected by later changes. Both tests flatten snapshots into strings through the same helper,
 * so one vector comparison covers order, names and user counts. The sizes are derived from the run
 * length, which keeps the boundaries covered if that constant changes.
 */
#include "core/state/listed_channels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

ListedChannel listed(std::string channel, std::uint32_t users) {
    return ListedChannel(ChannelListEntry{std::move(channel), users, ""});
}

// "channel users" for every channel of the snapshot, in stored order.
std::vector<std::string> held(const ListedChannelsSnapshot& snapshot) {
    std::vector<std::string> out;
    for (const ChannelRun run : snapshot.runs()) {
        for (const ListedChannel& channel : run) {
            out.push_back(std::string(channel.channel()) + " " + std::to_string(channel.users()));
        }
    }
    return out;
}

TEST(ListedChannels, KeepsArrivalOrderAndReplacesInPlaceByExactName) {
    ListedChannels channels;
    // With runs of 256 this is 515 channels: two full runs and a third holding three.
    const std::size_t count = 2 * kListedChannelRun + 3;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
        channels.insert_or_assign(listed("#c" + std::to_string(i), 1));
        expected.push_back("#c" + std::to_string(i) + " 1");
    }
    channels.insert_or_assign(listed("#c0", 7));
    // The index compares exact text, so this differs from "#c0" and is appended as entry 516.
    channels.insert_or_assign(listed("#C0", 8));
    expected[0] = "#c0 7";
    expected.push_back("#C0 8");
    EXPECT_EQ(channels.size(), count + 1);
    EXPECT_TRUE(channels.contains("#C0"));
    EXPECT_FALSE(channels.contains("#c" + std::to_string(count)));
    EXPECT_EQ(held(channels.snapshot()), expected);
}

TEST(ListedChannels, ASnapshotKeepsWhatItSawWhileTheListChanges) {
    ListedChannels channels;
    // 257 entries fill run 0 and leave "#c256" alone in run 1, so the changes below touch a full
    // and a part-filled run.
    for (std::size_t i = 0; i < kListedChannelRun + 1; ++i) {
        channels.insert_or_assign(listed("#c" + std::to_string(i), 1));
    }
    const auto before = channels.snapshot();
    const auto seen = held(before);

    channels.insert_or_assign(listed("#c1", 2));                                     // first run
    channels.insert_or_assign(listed("#c" + std::to_string(kListedChannelRun), 3));  // last run
    // Run 1 was already copied by the previous change, so this append goes into that copy.
    channels.insert_or_assign(listed("#new", 4));                                    // appended

    EXPECT_EQ(held(before), seen);
    const auto after = held(channels.snapshot());
    ASSERT_EQ(after.size(), seen.size() + 1);
    EXPECT_EQ(after[1], "#c1 2");
    EXPECT_EQ(after[kListedChannelRun], "#c" + std::to_string(kListedChannelRun) + " 3");
    EXPECT_EQ(after.back(), "#new 4");

    // Dropping the list leaves the snapshot whole.
    channels = ListedChannels();
    EXPECT_EQ(channels.size(), 0u);
    // The snapshot shares ownership of the old runs, so they outlive the list that made them.
    EXPECT_EQ(held(before), seen);
}

}  // namespace
}  // namespace vorn
