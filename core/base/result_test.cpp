/*
 * Exercises Result through a small parser, move-only and void values, and misuse. The ordinary
 * tests check has_value() or the bool conversion before reading a side, which is the order callers
 * must keep. The death tests break that order on purpose and expect the process to abort with a
 * message.
 */
#include "core/base/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vorn {
namespace {

enum class ParseFailure { Empty, TooLong };

// Accepts one to three bytes and returns their count: "ab" gives 2, "abcd" has four bytes and
// gives TooLong.
Result<int, ParseFailure> parse_length(std::string_view text) {
    if (text.empty())
        return fail(ParseFailure::Empty);
    if (text.size() > 3)
        return fail(ParseFailure::TooLong);
    return static_cast<int>(text.size());
}

TEST(Result, CarriesValueOrTypedError) {
    const struct {
        std::string_view input;
        bool ok;
        int value;
        // Read only in rows where ok is false; the {} of the success row becomes Empty and is not
        // compared.
        ParseFailure error;
    } cases[] = {
        {"ab", true, 2, {}},
        {"", false, 0, ParseFailure::Empty},
        {"abcd", false, 0, ParseFailure::TooLong},
    };
    for (const auto& c : cases) {
        const auto r = parse_length(c.input);
        ASSERT_EQ(r.has_value(), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        } else {
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(r.value_or(-1), -1);
        }
    }
}

TEST(Result, DefaultErrorIsASentence) {
    Result<std::string> r = fail("Server not found.");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Server not found.");
}

TEST(Result, HoldsMoveOnlyValuesAndVoid) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    ASSERT_TRUE(r);
    // A unique_ptr cannot be copied, so the Result is turned into an rvalue to pick the value()
    // overload that lets the pointer be moved out.
    const auto owned = std::move(r).value();
    EXPECT_EQ(*owned, 7);

    Result<void> done = ok();
    EXPECT_TRUE(done);
    Result<void> refused = fail(Error{"Confirm before removing this server."});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Confirm before removing this server.");
}

// Reading the wrong side is a caller's bug: it stops the program in every
// build, never reads storage that holds the other side.
TEST(ResultDeathTest, ReadingTheWrongSideStopsTheProgram) {
    // This style runs the test binary anew for each death check instead of only forking, which
    // also holds up when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<void> done = ok();
    const Result<void> refused = fail("Server not found.");
    const Result<int> value = 3;
    const Result<int> failed = fail("Server not found.");
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)done.error(), "error\\(\\) of a Result that holds a value");
    EXPECT_DEATH(refused.value(), "value\\(\\) of a Result that holds an error");
    EXPECT_DEATH((void)value.error(), "error\\(\\) of a Result that holds a value");
    EXPECT_DEATH((void)*failed, "value\\(\\) of a Result that holds an error");
    // A temporary picks the rvalue overload of error(), which must make the same check.
    EXPECT_DEATH((void)Result<void>(ok()).error(), "holds a value");
}

}  // namespace
}  // namespace vorn
