/*
 * Checks that SecretBuffer hands its bytes on without leaving them in the source, and that wiping
 * reaches past a string's current size.
 */
#include "core/base/secret_buffer.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SecretBuffer, TakingWipesTheSourceAndMovesLeaveNothingBehind) {
    std::string typed = "correct horse battery staple";
    SecretBuffer secret = SecretBuffer::take(typed);
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(secret.view(), "correct horse battery staple");

    SecretBuffer moved = std::move(secret);
    EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_EQ(moved.view(), "correct horse battery staple");

    moved.append(" and more");
    EXPECT_EQ(moved.view(), "correct horse battery staple and more");
    const SecretBuffer copy = moved.clone();
    moved.clear();
    EXPECT_TRUE(moved.empty());
    // 28 characters plus the 9 appended; the clone keeps them after the original is cleared.
    EXPECT_EQ(copy.size(), 37u);
}

TEST(SecretBuffer, WipeStringClearsTheWholeCapacity) {
    std::string text(64, 'x');
    // Shrinking keeps the storage, so old x bytes stay behind the terminator, where a wipe of
    // size() bytes would miss them.
    text.resize(3);
    const char* storage = text.data();
    wipe_string(text);
    EXPECT_TRUE(text.empty());
    // The storage is still owned by `text`, so reading it is defined.
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(storage[i], '\0') << i;
    }
}

}  // namespace
}  // namespace vorn
