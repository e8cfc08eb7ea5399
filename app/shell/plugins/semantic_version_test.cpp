/*
 * Checks parsing, refusal and ordering of versions. Ordering is tested along one ascending list,
 * so a new case belongs at its place in that list.
 */
#include "app/shell/plugins/semantic_version.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SemanticVersion, ParsesAndWritesBackTheSameText) {
    for (const char* text : {"2.0.0", "0.0.1", "10.20.30", "1.0.0-alpha.1", "1.0.0-rc.1+build.5",
                             "1.0.0+20130313144700"}) {
        auto version = parse_semantic_version(text);
        ASSERT_TRUE(version) << text;
        EXPECT_EQ(version->text(), text);
    }
}

TEST(SemanticVersion, RefusesWhatIsNoVersion) {
    for (const char* text : {"", "2", "2.0", "v2.0.0", "02.0.0", "2.0.0-", "2.0.0-01", "2.0.0+",
                             "2.0.0-a..b", "2.0.0.0", "2.0.x", "1.0.0-é"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << text;
    }
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each is lower than the next.
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto lower = parse_semantic_version(ordered[i]);
        auto higher = parse_semantic_version(ordered[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_LT(compare_precedence(*lower, *higher), 0) << ordered[i] << " < " << ordered[i + 1];
        // The swapped call catches a comparison that is right in only one direction.
        EXPECT_GT(compare_precedence(*higher, *lower), 0);
    }
    // Differing build metadata must compare as equal. Both results are dereferenced unchecked, so
    // the texts must be ones that parse.
    EXPECT_EQ(
        compare_precedence(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")),
        0);
}

}  // namespace
}  // namespace vorn
