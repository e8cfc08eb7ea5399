/*
 * Checks which addresses opener_allows accepts: http and https with a host, the scheme in either
 * letter case, and nothing else in the table. It also checks that open_url reports failure for two
 * refused schemes.
 */
#include "app/shell/plugins/opener.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Opener, AllowsOnlyWebAddressesByTheirParsedScheme) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://example.com/", true},
        {"https://example.com/path?q=1#f", true},
        {"HTTPS://Example.com", true},
        {"mailto:someone@example.com", false},
        {"javascript:alert(1)", false},
        {"javascript://example.com/%0Aalert(1)", false},
        {"file:///etc/passwd", false},
        {"tel:+123", false},
        {"https:", false},
        {"http:///path-without-host", false},
        {" https://example.com", false},
        {"httpsx://example.com", false},
        {"data:text/html,https://example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
    }
    // The given length of 25 covers the 19 address characters, the zero byte and five more; a view
    // made from the bare literal would end at the zero byte.
    EXPECT_FALSE(opener_allows(std::string_view("https://example.com\0.evil", 25)));
}

TEST(Opener, RefusesWithoutOpeningAnything) {
    EXPECT_FALSE(open_url("mailto:someone@example.com"));
    EXPECT_FALSE(open_url("javascript:alert(1)"));
}

}  // namespace
}  // namespace vorn
