/*
 * Checks the readers against literal server values, first the numbers of a capability value and
 * then tags and support parameters. The number cases form a table run through one loop, with the
 * input printed when a case fails.
 */
#include "core/irc/server_values.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(ServerValues, CapNumbers) {
    struct Case {
        std::string_view value;
        std::optional<std::uint64_t> bytes;
    };
    // The two twenty-digit values sit on either side of the 64-bit limit: the largest number is
    // read, one more overflows and gives nothing.
    const std::vector<Case> cases = {
        {"max-bytes=4096,max-lines=24", 4096},
        {"max-lines=24,max-bytes=+10", 10},
        {"max-bytes=x,max-bytes=7", 7},
        {"max-bytes=+,max-bytes=-1", std::nullopt},
        {"max-bytes=18446744073709551616", std::nullopt},
        {"max-bytes=18446744073709551615", 18446744073709551615ull},
        {"max-bytes", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_cap_number(c.value, "max-bytes"), c.bytes) << c.value;
    }
}

TEST(ServerValues, TagsAndSupportTokens) {
    EXPECT_EQ(batch_tag_value({{"time", "x"}, {"batch", "b1"}, {"batch", "b2"}}), "b1");
    EXPECT_EQ(batch_tag_value({{"batch", ""}}), std::nullopt);
    EXPECT_TRUE(find_msgref_timestamp("msgid,timestamp"));
    EXPECT_FALSE(find_msgref_msgid("timestamp,msgids"));
    // The first parameter looks like a token too, but stands where the nickname does and is
    // skipped.
    EXPECT_EQ(find_casemapping_param({"CASEMAPPING=x", "A=1", "CASEMAPPING=ascii", "are"}),
              "ascii");
    EXPECT_EQ(find_casemapping_param({"nick", "A=1"}), std::nullopt);
}

}  // namespace
}  // namespace vorn
