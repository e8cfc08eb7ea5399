// Statements the store keeps for reuse: a reused statement starts afresh,
// nested uses of one SQL text stay independent, an error leaves nothing
// behind, and closing the connection with statements kept or still held is
// clean, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <optional>

#include "core/profile/database/profile_store.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::TempFolder;

// Exercises statement reuse through ProfileStore: each test sets up its own file and small table,
// uses an SQL text, releases the statement and then checks what the next use of that text sees.
// Sharing one text between the tests and helpers makes separate calls meet on the same kept
// statement. Lock checks run BEGIN EXCLUSIVE, which shows whether a released statement still keeps
// the file busy.
constexpr std::string_view kSelectAll = "SELECT a FROM t ORDER BY a";

// The UNIQUE column lets a test provoke a failing insert with 'two', and keys 1 to 3 make 4 the
// next automatic key. Callers must check the optional, since ADD_FAILURE does not stop the test.
std::optional<ProfileStore> store_with_rows(const TempFolder& folder) {
    auto store = ProfileStore::open(folder / "profile.db");
    if (!store || !store->execute("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT UNIQUE);"
                                  "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')")) {
        ADD_FAILURE() << "could not set up the table";
        return std::nullopt;
    }
    return std::move(store).value();
}

// Reads only the first row and releases the statement on return, so a text with more rows is given
// up in mid-read.
std::int64_t first_value(ProfileStore& store, std::string_view sql) {
    auto statement = store.prepare(sql);
    EXPECT_TRUE(statement);
    EXPECT_TRUE(statement->step().value_or(false));
    return statement->column_int64(0);
}

TEST(StatementCacheTest, ReusedStatementStartsAfreshWithoutBindings) {
    TempFolder folder;
    auto store = store_with_rows(folder);
    ASSERT_TRUE(store);
    {
        auto select = store->prepare(kSelectAll);
        ASSERT_TRUE(select);
        ASSERT_TRUE(select->step().value_or(false));
        ASSERT_TRUE(select->step().value_or(false));
    }
    // Released mid-read: the read ended, so a write lock is free again.
    EXPECT_TRUE(store->execute("BEGIN EXCLUSIVE; COMMIT"));
    // Two of three rows were read above, so a statement kept without a reset would go on to 3.
    EXPECT_EQ(first_value(*store, kSelectAll), 1);
    {
        auto bound = store->prepare("SELECT ?1 IS NULL");
        ASSERT_TRUE(bound);
        // Never stepped: the release alone has to drop the 7.
        bound->bind(1, std::int64_t{7});
    }
    // An unbound parameter is NULL, which gives 1; a leftover 7 would give 0.
    EXPECT_EQ(first_value(*store, "SELECT ?1 IS NULL"), 1);
}

TEST(StatementCacheTest, NestedUsesOfOneTextAreIndependent) {
    TempFolder folder;
    auto store = store_with_rows(folder);
    ASSERT_TRUE(store);
    // The second round starts with an idle statement left by the first, so the outer loop reuses
    // it and the inner one needs another.
    for (int round = 0; round < 2; ++round) {
        auto outer = store->prepare(kSelectAll);
        ASSERT_TRUE(outer);
        std::int64_t pairs = 0;
        while (outer->step().value_or(false)) {
            auto inner = store->prepare(kSelectAll);
            ASSERT_TRUE(inner);
            while (inner->step().value_or(false)) {
                // Tens come from the outer row and units from the inner: nine pairs add up to 180
                // + 18 = 198. A shared cursor would cut the outer loop short.
                pairs += outer->column_int64(0) * 10 + inner->column_int64(0);
            }
        }
        EXPECT_EQ(pairs, 3 * (10 + 20 + 30) + 3 * (1 + 2 + 3));
    }
}

TEST(StatementCacheTest, ReuseAfterAnErrorKeepsChangeCounts) {
    TempFolder folder;
    auto store = store_with_rows(folder);
    ASSERT_TRUE(store);
    constexpr std::string_view kInsert = "INSERT INTO t(b) VALUES (?1)";
    {
        auto duplicate = store->prepare(kInsert);
        ASSERT_TRUE(duplicate);
        auto done = duplicate->bind(1, "two").run();
        ASSERT_FALSE(done);
        // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, becomes 19.
        EXPECT_EQ(done.error().code & 0xff, SQLITE_CONSTRAINT);
    }
    {
        auto broken = store->prepare(kInsert);
        ASSERT_TRUE(broken);
        // The text has only ?1, so binding index 2 fails and run reports it. That error lives in
        // the Statement, not in the kept sqlite3_stmt, so the next use starts without it.
        ASSERT_FALSE(broken->bind(2, "four").run());
    }
    for (const std::string_view text : {"four", "five"}) {
        auto insert = store->prepare(kInsert);
        ASSERT_TRUE(insert);
        ASSERT_TRUE(insert->bind(1, text).run());
        EXPECT_EQ(store->changes(), 1);
    }
    // The failed inserts used up no key: 'four' got 4 and 'five' got 5.
    EXPECT_EQ(store->last_insert_rowid(), 5);
    EXPECT_EQ(first_value(*store, "SELECT count(*) FROM t"), 5);
    // A read run in between changes neither count.
    EXPECT_EQ(store->changes(), 1);
    EXPECT_EQ(store->last_insert_rowid(), 5);
}

// Moving the Statement out keeps it on its row, so the caller holds an open read.
std::optional<Statement> first_row(ProfileStore& store) {
    auto statement = store.prepare(kSelectAll);
    if (!statement || !statement->step().value_or(false)) {
        ADD_FAILURE() << "no first row";
        return std::nullopt;
    }
    return std::move(statement).value();
}

TEST(StatementCacheTest, ClosingWithKeptAndHeldStatements) {
    TempFolder folder;
    auto store = store_with_rows(folder);
    ASSERT_TRUE(store);
    EXPECT_EQ(first_value(*store, kSelectAll), 1);
    auto held = first_row(*store);
    ASSERT_TRUE(held);
    // sqlite3_close_v2 puts off the real close while `held` is unfinalized, which is why its row
    // can still be read below.
    store->connection().close();
    EXPECT_FALSE(store->prepare(kSelectAll));
    EXPECT_EQ(held->column_int64(0), 1);
    // This is the optional's reset: it destroys the Statement, and finalizing it lets the
    // postponed close finish.
    held.reset();

    // Nothing of the closed connection holds the file: a writer gets it at once.
    auto other = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(other);
    // Without a wait, a lock left on the file fails the next line at once.
    ASSERT_TRUE(other->execute("PRAGMA busy_timeout=0"));
    EXPECT_TRUE(other->execute("BEGIN EXCLUSIVE; COMMIT"));

    // A statement may outlive its store; it is finalized when released.
    std::optional<ProfileStore> owner(std::move(other).value());
    auto outliving = first_row(*owner);
    ASSERT_TRUE(outliving);
    owner.reset();
    EXPECT_EQ(outliving->column_int64(0), 1);
    outliving.reset();
    auto last = ProfileStore::open(folder / "profile.db");
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->execute("PRAGMA busy_timeout=0"));
    EXPECT_TRUE(last->execute("BEGIN EXCLUSIVE; COMMIT"));
}

}  // namespace
}  // namespace vorn
