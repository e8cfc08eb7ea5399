/*
 * Checks the encoder and the strict decoder against fixed pairs in both directions, then against
 * malformed texts.
 */
#include "core/base/base64.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
    // The lengths cover all three padding cases. The last plain text has its length spelled out
    // because it contains zero bytes.
    const struct {
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("nick\0nick\0pass", 14), "bmljawBuaWNrAHBhc3M="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(c.plain), c.encoded);
        const auto decoded = base64::decode(c.encoded);
        ASSERT_TRUE(decoded) << c.encoded;
        EXPECT_EQ(as_text(*decoded), c.plain);
    }
}

// Covers wrong lengths, nonzero hidden bits ("Zh=="), padding before the end ("Zg==Zg=="), white
// space and characters outside the alphabet ("Zm-_").
TEST(Base64, RefusesEverythingButTheOneStrictSpelling) {
    for (const std::string_view bad : {"Zg", "Zg=", "Zg===", "Zh==", "Zm9=", "Z===", "=Zg=",
                                       "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm-_", "Zm9v===="}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
}

}  // namespace
}  // namespace vorn
