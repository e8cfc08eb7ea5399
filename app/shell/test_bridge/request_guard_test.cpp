/*
 * Checks the request guard with plain texts, without a socket or a running bridge. The cases
 * concentrate on near misses, such as a token one digit off or a port with one digit more, because
 * a comparison by prefix would let those through.
 */
#include "app/shell/test_bridge/request_guard.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(RequestGuard, TokensAreFreshHexAndComparedExactly) {
    auto a = make_bridge_token();
    auto b = make_bridge_token();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two tokens made in a row differ, which also gives the comparisons below a wrong token of the
    // right length.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(token_matches(*a, *a));
    EXPECT_FALSE(token_matches(*b, *a));
    EXPECT_FALSE(token_matches(a->substr(0, 63), *a));
    EXPECT_FALSE(token_matches(*a + "0", *a));
    EXPECT_FALSE(token_matches("", *a));
    // Without a token set, nothing may match, not even the equal empty text.
    EXPECT_FALSE(token_matches("", ""));
}

TEST(RequestGuard, OnlyTheAnnouncedHostAndOwnOriginPass) {
    struct Case {
        std::string_view host;
        bool allowed;
    };
    for (auto [host, allowed] : {Case{"127.0.0.1:4100", true}, Case{"127.0.0.1:41000", false},
                                 Case{"localhost:4100", false}, Case{"evil.example:4100", false},
                                 Case{"127.0.0.1", false}, Case{"", false}}) {
        EXPECT_EQ(host_allowed(host, 4100), allowed) << host;
    }
    EXPECT_TRUE(origin_allowed(std::nullopt, 4100));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:4100", 4100));
    for (std::string_view origin : {"http://evil.example", "null", "https://127.0.0.1:4100",
                                    "http://localhost:4100", "http://127.0.0.1:4101", ""}) {
        EXPECT_FALSE(origin_allowed(origin, 4100)) << origin;
    }
}

TEST(RequestGuard, TargetsAndQueriesAreRead) {
    auto target = split_target("/a/b?token=x%20y&z=1#frag");
    EXPECT_EQ(target.path, "/a/b");
    EXPECT_EQ(target.query, "token=x%20y&z=1");
    EXPECT_EQ(split_target("/x#y?z").query, "");
    EXPECT_EQ(query_parameter(target.query, "token"), "x y");
    EXPECT_EQ(query_parameter(target.query, "z"), "1");
    // "tok" is merely the start of a key that is there; keys must match whole.
    EXPECT_EQ(query_parameter(target.query, "tok"), std::nullopt);
    EXPECT_EQ(query_parameter("token", "token"), "");
    EXPECT_EQ(percent_decode("plugin%3Awindow%7cset_theme"), "plugin:window|set_theme");
    EXPECT_EQ(percent_decode("bad%2"), std::nullopt);
    EXPECT_EQ(percent_decode("bad%zz"), std::nullopt);
}

}  // namespace
}  // namespace vorn
