// The credential clean-up list of removed servers, on a real profile file.
#include "core/profile/servers/removed_servers.hpp"

#include <gtest/gtest.h>

#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::query_rows;
using test::TempFolder;

TEST(RemovedServersTest, PendingIdsAscendAndMarkingIsIdempotent) {
    TempFolder folder;
    const auto path = folder / "profile.db";
    auto store = ProfileStore::open(path);
    ASSERT_TRUE(store) << store.error().debug_text();

    auto empty = pending_credential_cleanups(*store);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    ASSERT_TRUE(store->execute("INSERT INTO removed_servers VALUES (9, 1), (2, 1), (5, 0)"));
    auto pending = pending_credential_cleanups(*store);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (std::vector<std::int64_t>{2, 9}));

    // Twice, and for an id without a row: each succeeds; rows are never removed.
    for (const std::int64_t id : {9, 9, 42}) {
        EXPECT_TRUE(mark_credentials_cleaned(*store, id)) << id;
    }
    pending = pending_credential_cleanups(*store);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(query_rows(path, "SELECT * FROM removed_servers ORDER BY id"),
              (std::vector<std::string>{"2|1", "5|0", "9|0"}));
}

}  // namespace
}  // namespace vorn
