// The global proxy document: what is stored after validation, and what loads.
#include "core/profile/settings/proxy_document.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Checks the two directions of the proxy document separately, because saving validates and loading
// does not. The save cases compare the stored text, and the load cases plant text directly,
// including records that a save would have changed or refused.
constexpr const char* kAddressSentence = "Enter the proxy's address and port.";
constexpr const char* kUsernameSentence =
    "Enter a proxy username of at most 255 bytes, without a colon for HTTP proxies.";

TEST(ProxyDocument, StoresTheNormalisedRecordOrRefusesWithoutWriting) {
    const struct {
        ProxySettings given;
        std::string stored;  // empty: refused with `refusal`
        std::string refusal;
    } cases[] = {
        {{ProxyKind::None, "proxy", 1080, "me"},
         R"({"kind":"none","host":"","port":0,"username":""})",
         ""},
        {{ProxyKind::Tor, "", 0, "me"},
         R"({"kind":"tor","host":"127.0.0.1","port":9050,"username":""})",
         ""},
        {{ProxyKind::Socks5, " [2001:db8::1] ", 1080, " a:b "},
         R"({"kind":"socks5","host":"2001:db8::1","port":1080,"username":"a:b"})",
         ""},
        {{ProxyKind::Socks5, "127.0.0.1", 0, ""}, "", kAddressSentence},
        {{ProxyKind::Http, "proxy", 3128, "a:b"}, "", kUsernameSentence},
    };
    for (const auto& c : cases) {
        // A new profile for each case means a refused save must leave no row, with nothing
        // remaining from an earlier case.
        TestProfile profile;
        const auto saved = save_proxy_settings(profile.store(), c.given);
        if (c.stored.empty()) {
            ASSERT_FALSE(saved) << c.given.host;
            EXPECT_EQ(saved.error(), ProfileError::invalid(c.refusal));
            EXPECT_EQ(profile.stored("proxy"), "<no row>");
        } else {
            ASSERT_TRUE(saved) << c.given.host;
            EXPECT_EQ(profile.stored("proxy"), c.stored);
        }
    }
}

TEST(ProxyDocument, LoadsTheStoredRecordUnchecked) {
    // The kind reads as a name or as an object such as {"tor":null}, and missing fields take their
    // defaults. The array form goes kind, host, port, username. Names are case-sensitive, 65536 is
    // one above the largest port, and a repeated key is refused.
    const struct {
        std::string stored;  // empty: no row
        std::optional<ProxySettings> expected;
    } cases[] = {
        {"", ProxySettings{}},
        {R"({"kind":{"tor":null}})", ProxySettings{ProxyKind::Tor, "", 0, ""}},
        // Loading does not validate: the record comes back as stored.
        {R"(["http"," h ",0,"a:b"])", ProxySettings{ProxyKind::Http, " h ", 0, "a:b"}},
        {R"({"kind":"SOCKS5"})", std::nullopt},
        {R"({"port":65536})", std::nullopt},
        {R"({"kind":"tor","kind":"tor"})", std::nullopt},
    };
    for (const auto& c : cases) {
        TestProfile profile;
        // Skipping the write leaves the key without a row, which is what the first case tests.
        if (!c.stored.empty()) {
            profile.put_text("proxy", c.stored);
        }
        const auto loaded = load_proxy_settings(profile.store());
        if (c.expected) {
            ASSERT_TRUE(loaded) << c.stored;
            EXPECT_EQ(*loaded, *c.expected);
        } else {
            ASSERT_FALSE(loaded) << c.stored;
            EXPECT_EQ(loaded.error().display_text(), "The saved proxy settings are unreadable.");
        }
    }
}

}  // namespace
}  // namespace vorn
