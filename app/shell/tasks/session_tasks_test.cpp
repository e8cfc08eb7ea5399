// Storing sent lines in a real profile file, and searching a channel list.
#include "app/shell/tasks/session_tasks.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

TEST(SessionTasks, StoresASentLineAndGivesItsRow) {
    test::TestProfile profile;
    profile.add_server(1);
    const auto stored =
        blocking_store_sent_message(profile.handle(), 1, "#vorn", "me", "hello", profile.clock());
    ASSERT_TRUE(stored);
    // Two layers are checked: the outer result says that the call worked, the inner optional that
    // a row was written.
    ASSERT_TRUE(stored->has_value());
    // The expected text is built from the returned id, which proves that it is the id of this very
    // row.
    EXPECT_EQ(profile.one("SELECT id, buffer, sender, text FROM messages"),
              std::to_string(**stored) + "|#vorn|me|hello");
}

TEST(SessionTasks, NothingStoredWhileHistoryIsOff) {
    test::TestProfile profile;
    profile.add_server(1);
    profile.sql("UPDATE history_settings SET enabled=0;");
    const auto stored =
        blocking_store_sent_message(profile.handle(), 1, "#vorn", "me", "hello", profile.clock());
    ASSERT_TRUE(stored);
    // History being off is a success without an id, not an error, so callers must check both
    // layers.
    EXPECT_EQ(*stored, std::nullopt);
}

TEST(SessionTasks, StoringFailsWithTheStoreOrTheLockSentence) {
    test::TestProfile profile;
    profile.add_server(1);
    // Runs while the lock is intact, so the sentence is the store's own; once the lock is broken,
    // even a valid text gets the profile's sentence.
    const auto empty =
        blocking_store_sent_message(profile.handle(), 1, "#vorn", "me", "", profile.clock());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "Message and buffer must not be empty.");
    profile.break_lock();
    const auto broken =
        blocking_store_sent_message(profile.handle(), 1, "#vorn", "me", "hi", profile.clock());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "The local profile is unavailable.");
}

TEST(SessionTasks, SearchesTheChannelList) {
    const auto cache = new_channel_list_cache();
    cache->mark_channel_list_requested();
    cache->receive_channel_list_entry("#vorn", 12, "vorn talk");
    // Has more users but no "vorn" in its name or topic, so it is part of the total of 2 and
    // missing from the matches.
    cache->receive_channel_list_entry("#other", 40, "");
    cache->finish_channel_list();
    const auto found = blocking_search_channel_list(cache, "vorn");
    EXPECT_EQ(found.status, ChannelListState::Updated);
    EXPECT_EQ(found.total, 2u);
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_EQ(found.entries[0].channel, "#vorn");
    EXPECT_TRUE(blocking_search_channel_list(cache, "nothing like it").entries.empty());
}

}  // namespace
}  // namespace vorn
