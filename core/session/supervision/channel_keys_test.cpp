/*
 * Drives the key record through the order of calls a connection makes: remember, confirm, mode
 * list, leave. Most checks work on a plain ChannelKeys, while those of the rejoin list need one
 * inside a PoisoningLock. Expected values compare the stored spelling as well as the key, which
 * shows whether an entry was kept or replaced.
 */
#include "core/session/supervision/channel_keys.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorn {
namespace {

// Turns the known keys into "channel=key" rows, so one comparison covers the spelling, the key and
// the order of the entries.
std::vector<std::string> key_rows(const ChannelKeys& keys) {
    std::vector<std::string> rows;
    for (const auto& entry : keys.keys) {
        rows.push_back(entry.channel + "=" + std::string(entry.key.view()));
    }
    return rows;
}

using Rows = std::vector<std::string>;

TEST(ChannelKeys, AConfirmedJoinKeepsItsKeyForTheRejoin) {
    PoisoningLock<ChannelKeys> shared(kChannelKeysLockPoisoned);
    {
        // The guard lives in this inner block so that it is released before build_rejoin_list
        // takes the same lock.
        auto keys = shared.lock();
        keys->remember_join_key("#a", "sesame");
        keys->confirm_join_key("#a");
        EXPECT_EQ(key_rows(*keys), Rows{"#a=sesame"});
        EXPECT_TRUE(keys->pending.empty());
    }
    const auto pairs = build_rejoin_list({"#a"}, {}, Casemapping::Rfc1459, shared);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].channel, "#a");
    EXPECT_EQ(pairs[0].key.view(), "sesame");
}

TEST(ChannelKeys, NamesCompareUnderTheRecordsCasemapping) {
    struct Case {
        Casemapping mapping;
        const char* joined;
        const char* confirmed;
        bool matches;
    };
    // Both RFC 1459 mappings treat "[" and "{" as the same letter, while the ASCII mapping folds
    // only the letters A to Z, so "#x[" and "#x{" stay two channels there.
    const Case cases[] = {
        {Casemapping::Rfc1459, "#A", "#a", true},
        {Casemapping::Rfc1459, "#x[", "#x{", true},
        {Casemapping::Rfc1459Strict, "#x[", "#x{", true},
        {Casemapping::Ascii, "#x[", "#x{", false},
        {Casemapping::Ascii, "#A", "#a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.joined) + " " + c.confirmed);
        ChannelKeys keys;
        keys.casemapping = c.mapping;
        keys.remember_join_key(c.joined, "k");
        keys.confirm_join_key(c.confirmed);
        EXPECT_EQ(keys.keys.size(), c.matches ? 1u : 0u);
        // Without a match confirm_join_key finds no pending entry and returns early, so the lookup
        // gives an empty key.
        EXPECT_EQ(keys.channel_key(c.confirmed).view(), c.matches ? "k" : "");
    }
}

TEST(ChannelKeys, AJoinWithoutAKeyClearsTheKnownKey) {
    ChannelKeys keys;
    keys.remember_join_key("#a", "old");
    keys.confirm_join_key("#a");
    // The empty key is stored as a pending entry rather than skipped; that entry is what makes the
    // confirmation erase "old".
    keys.remember_join_key("#a", "");
    keys.confirm_join_key("#A");
    EXPECT_TRUE(keys.keys.empty());
    // A second remember replaces the pending entry of the channel.
    keys.remember_join_key("#b", "one");
    keys.remember_join_key("#B", "two");
    ASSERT_EQ(keys.pending.size(), 1u);
    EXPECT_EQ(keys.pending[0].key.view(), "two");
}

TEST(ChannelKeys, ModeListsFollowTheServersKey) {
    ChannelKeys keys;
    keys.remember_join_key("#a", "given");
    keys.confirm_join_key("#a");
    // "*" marks the channel keyed but keeps the key given at join time.
    keys.set_channel_key("#a", "*");
    EXPECT_EQ(key_rows(keys), Rows{"#a=given"});
    EXPECT_EQ(keys.keyed_channels, Rows{"#a"});
    // A key shown by the server replaces ours.
    keys.set_channel_key("#A", "shown");
    // The old entry is erased and a new one pushed, so the row takes the spelling of the latest
    // call, "#A".
    EXPECT_EQ(key_rows(keys), Rows{"#A=shown"});
    EXPECT_EQ(keys.keyed_channels, Rows{"#A"});
    // The key mode gone from a marked channel: forget the key.
    keys.set_channel_key("#a", std::nullopt);
    // The mark was stored as "#A" and is found again through "#a", because the default casemapping
    // of the record treats them as equal.
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_TRUE(keys.keyed_channels.empty());

    // A channel never marked keeps the key given at join time.
    keys.remember_join_key("#b", "kept");
    keys.confirm_join_key("#b");
    keys.set_channel_key("#b", std::nullopt);
    EXPECT_EQ(key_rows(keys), Rows{"#b=kept"});
    // An empty key argument marks without replacing.
    keys.set_channel_key("#b", "");
    EXPECT_EQ(key_rows(keys), Rows{"#b=kept"});
    EXPECT_EQ(keys.keyed_channels, Rows{"#b"});
}

TEST(ChannelKeys, LeavingForgetsTheChannelEverywhere) {
    ChannelKeys keys;
    keys.remember_join_key("#a", "k");
    keys.confirm_join_key("#a");
    keys.set_channel_key("#a", "*");
    // Puts an entry in `pending` beside the known key and the keyed mark, so the single forget
    // call below has three lists to empty.
    keys.remember_join_key("#a", "again");
    keys.forget_channel_key("#A");
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_TRUE(keys.pending.empty());
    EXPECT_TRUE(keys.keyed_channels.empty());

    keys.remember_join_key("#b", "k");
    keys.confirm_join_key("#b");
    // Only the known key is checked here, since clearing does not touch the other two lists.
    keys.clear_channel_key("#b");
    EXPECT_TRUE(keys.keys.empty());
    keys.remember_join_key("#c", "k");
    keys.forget_join_key("#c");
    EXPECT_TRUE(keys.pending.empty());
}

TEST(ChannelKeys, DroppedPendingJoinsConfirmNothing) {
    ChannelKeys keys;
    keys.remember_join_key("#old", "k");
    keys.drop_pending_joins();
    // The pending entry is gone, so the late confirmation returns before it touches `keys`.
    keys.confirm_join_key("#old");
    EXPECT_TRUE(keys.keys.empty());
}

TEST(RejoinList, RememberedChannelsFirstThenNewAutojoinChannels) {
    PoisoningLock<ChannelKeys> shared(kChannelKeysLockPoisoned);
    // Keeps the names alone, since the record holds no keys in this test and only the order and
    // the merging matter.
    auto channels = [](const std::vector<RejoinChannel>& pairs) {
        Rows names;
        for (const auto& pair : pairs) {
            names.push_back(pair.channel);
        }
        return names;
    };
    // "#X" is compared with the "#x" added one step earlier and dropped, so a repeat inside the
    // autojoin list is joined once, in its first spelling.
    EXPECT_EQ(channels(build_rejoin_list({}, {"#x", "#X"}, Casemapping::Rfc1459, shared)),
              Rows{"#x"});
    // The remembered "#b" and "#a" keep their order; "#A" and "#b" from the autojoin list are
    // already present, which leaves "#c" to be appended.
    EXPECT_EQ(
        channels(build_rejoin_list({"#b", "#a"}, {"#A", "#c", "#b"}, Casemapping::Rfc1459, shared)),
        (Rows{"#b", "#a", "#c"}));
    // A poisoned lock gives no pairs at all.
    try {
        // The exception leaves this block while the guard is still held, which the test relies on
        // to poison the lock; catching it lets the test go on to the check below.
        auto guard = shared.lock();
        throw std::runtime_error("failed while holding the keys");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(build_rejoin_list({"#a"}, {"#b"}, Casemapping::Rfc1459, shared).empty());
}

}  // namespace
}  // namespace vorn
