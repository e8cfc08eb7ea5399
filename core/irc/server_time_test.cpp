// Server-time texts: what reads, what is refused, and that writing and
// reading agree over every four-digit year.
#include "core/irc/server_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

constexpr std::int64_t kJan2024 = 1'704'067'200'000;  // 2024-01-01T00:00:00Z

// The two rows ending in 999 show that a fraction is cut rather than rounded up. The long row of
// zeros passes because a fraction is limited by its value, not by its length.
TEST(ParseServerTime, ReadsValidTimes) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00.000Z", 0},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-01-01T00:00:00Z", kJan2024},
        {"2024-01-01T00:00:00.5Z", kJan2024 + 500},
        {"2024-01-01T00:00:00.12Z", kJan2024 + 120},
        {"2024-01-01T00:00:00.123456Z", kJan2024 + 123},
        {"2024-01-01T00:00:00.000999Z", kJan2024},
        {"2024-01-01T00:00:00.999999999999999999Z", kJan2024 + 999},
        {"2024-01-01T00:00:00.0000000000000000000001Z", kJan2024},
        {"2024-01-01T00:00:60Z", kJan2024 + 60'000},
        {"2024-01-01T00:01:00Z", kJan2024 + 60'000},
        {"2024-02-29T23:59:59.999Z", 1'709'251'199'999},
        {"2000-02-29T00:00:00Z", 951'782'400'000},
        {"0000-01-01T00:00:00Z", -62'167'219'200'000},
        {"9999-12-31T23:59:60.999Z", 253'402'300'800'999},
    };
    for (const auto& [text, millis] : cases) {
        // Compared as an optional, so a refused text is reported as a failure instead of being
        // dereferenced.
        EXPECT_EQ(parse_server_time(text), std::optional<std::int64_t>(millis)) << text;
    }
}

// Most rows differ from a valid time in one respect, so each points to one check. "ZZ" loses only
// its last "Z", and the other makes the seconds field three characters wide. "+024" has the right
// width but fails the digit test.
TEST(ParseServerTime, RefusesOtherShapesAndImpossibleDates) {
    const std::vector<std::string> cases = {
        "",
        "Z",
        "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-00-01T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z",
        "2024-01-01T00:00:61Z",
        "2024-1-01T00:00:00Z",
        "2024-01-01T00:00:00",
        "2024-01-01T00:00:00+00:00",
        "2024-01-01 00:00:00Z",
        "2024-01-01T00:00:00.Z",
        "+024-01-01T00:00:00Z",
        "2024-01-01-01T00:00:00Z",
        "2024-01T00:00:00Z",
        "2024-01-01T00:00:00:00Z",
        "2024-01-01T00:00Z",
        "2024-01-01T0:00:00Z",
        "2024-01-01T00:00:00.1.2Z",
        "2024-01-01T00:00:00.-1Z",
        "2024-01-01T00:00:00.9223372036854775808Z",
        "12024-01-01T00:00:00Z",
        "2024-01-01T00:00:00ZZ",
        "2024-01-01t00:00:00Z",
        "2024-01-01T 0:00:00Z",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(parse_server_time(text), std::nullopt) << text;
    }
    // Exactly 2^63 - 1 is still a fraction.
    EXPECT_TRUE(parse_server_time("2024-01-01T00:00:00.9223372036854775807Z"));
}

// The two 64-bit limits check that the day borrow and the calendar arithmetic don't overflow. One
// millisecond before year 0 shows the sign counted within the four places, as "-001".
TEST(FormatServerTime, WritesThreeFractionDigits) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {kJan2024 + 5, "2024-01-01T00:00:00.005Z"},
        {1'709'251'199'999, "2024-02-29T23:59:59.999Z"},
        {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
        {-62'167'219'200'001, "-001-12-31T23:59:59.999Z"},
        {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
        {std::numeric_limits<std::int64_t>::max(), "292278994-08-17T07:12:55.807Z"},
        {std::numeric_limits<std::int64_t>::min(), "-292275055-05-16T16:47:04.192Z"},
    };
    for (const auto& [millis, text] : cases) {
        EXPECT_EQ(format_server_time(millis), text) << millis;
    }
}

TEST(FormatServerTime, ReadsBackOverEveryFourDigitYear) {
    constexpr std::int64_t kFirst = -62'167'219'200'000;  // 0000-01-01T00:00:00.000Z
    constexpr std::int64_t kLast = 253'402'300'799'999;   // 9999-12-31T23:59:59.999Z
    // A prime step visits every time of day, month and leap rule many times.
    constexpr std::int64_t kStep = 3'600'000LL * 24 * 7 + 1'000'003;
    // The ends and the times around 0 are listed by hand, because the stepping loop isn't bound to
    // land on them.
    std::vector<std::int64_t> times = {kFirst, kFirst + 1, -1, 0, 1, kLast - 1, kLast};
    // Each step is seven days plus 1000.003 seconds, which makes about 520,900 times over the
    // range. The time of day shifts on each step instead of staying at midnight.
    for (std::int64_t t = kFirst; t <= kLast; t += kStep) {
        times.push_back(t);
    }
    for (const auto t : times) {
        const auto text = format_server_time(t);
        // ASSERT ends the test at the first mismatch; EXPECT could print a failure for each of the
        // half million times.
        ASSERT_EQ(parse_server_time(text), std::optional<std::int64_t>(t)) << text;
    }
    // Past the four-digit years the text no longer reads, but it exists.
    EXPECT_EQ(parse_server_time(format_server_time(kFirst - 1)), std::nullopt);
    // The year after 9999 has five digits and fails the width of 4. The year before 0 fails
    // differently: its leading "-" is taken as a separator, which makes too many date fields.
    EXPECT_EQ(parse_server_time(format_server_time(kLast + 1)), std::nullopt);
}

// Reads the real clock, so it depends on the machine: a clock set before 2024 makes it fail.
TEST(NowMillis, IsAfterThisCodeWasWritten) {
    EXPECT_GT(now_millis(), kJan2024);
}

}  // namespace
}  // namespace vorn
