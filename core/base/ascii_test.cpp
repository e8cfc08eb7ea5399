// ASCII case touches the 26 letters and nothing else, UTF-8 bytes included.
#include "core/base/ascii.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Ascii, CaseTouchesOnlyTheLetters) {
    // "@", "[", "`" and "{" are the direct neighbours of the two letter ranges, so a bound off by
    // one shows up here. The last three bytes are non-ASCII.
    const std::string bytes = "@AZ[`az{ 09\xc3\x84\xe4";
    EXPECT_EQ(ascii::to_lower(bytes), "@az[`az{ 09\xc3\x84\xe4");
    EXPECT_EQ(ascii::to_upper(bytes), "@AZ[`AZ{ 09\xc3\x84\xe4");
    EXPECT_EQ(ascii::to_lower(U'Q'), U'q');
    EXPECT_EQ(ascii::to_lower(U'\u00C4'), U'\u00C4');
}

TEST(Ascii, EqualsIgnoringCase) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // "[" and "{" differ by 0x20, just as "A" and "a" do, so a comparison that merely ignored that
    // bit would call them equal.
    const Case cases[] = {
        {"CAP", "cap", true},         {"Plain", "PLAIN", true}, {"", "", true},
        {"cap", "caps", false},       {"[", "{", false},        {"\xc3\x84", "\xc3\xa4", false},
        {"NETWORK", "netwrk", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii::equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace vorn
