// What a proxy record becomes before it is saved or used, and what is refused.
#include "core/net/settings/proxy_validation.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace vorn {
namespace {

constexpr auto kAddress = ProxySettingsError::Address;
constexpr auto kUsername = ProxySettingsError::Username;

TEST(ProxyValidation, NormalisesOrRefuses) {
    using Outcome = std::variant<ProxySettings, ProxySettingsError>;
    const auto none = ProxyKind::None;
    const auto tor = ProxyKind::Tor;
    const auto socks5 = ProxyKind::Socks5;
    const auto http = ProxyKind::Http;
    const std::string long_name(255, 'u');
    const struct {
        ProxySettings given;
        Outcome expected;
    } cases[] = {
        // Kind none forgets everything else, even what would be refused.
        {{none, "h", 80, "u"}, ProxySettings{}},
        {{none, "bad host[", 0, std::string(300, 'x')}, ProxySettings{}},
        // Tor fills its local defaults and never keeps a username.
        {{tor, "", 0, "user"}, ProxySettings{tor, "127.0.0.1", 9050, ""}},
        {{tor, " 10.0.0.2 ", 9150, ""}, ProxySettings{tor, "10.0.0.2", 9150, ""}},
        {{tor, "a b", 0, ""}, kAddress},
        // SOCKS5 and HTTP need both address and port.
        {{socks5, "127.0.0.1", 0, ""}, kAddress},
        {{http, "", 8080, ""}, kAddress},
        {{socks5, " \t proxy.example \n", 1080, "  me  "},
         ProxySettings{socks5, "proxy.example", 1080, "me"}},
        // IPv6: brackets are dropped from a valid address only.
        {{socks5, "[2001:db8::1]", 1080, ""}, ProxySettings{socks5, "2001:db8::1", 1080, ""}},
        {{socks5, " [::1] ", 1080, ""}, ProxySettings{socks5, "::1", 1080, ""}},
        {{socks5, "2001:db8::1", 1080, ""}, ProxySettings{socks5, "2001:db8::1", 1080, ""}},
        {{socks5, "[example]", 1080, ""}, kAddress},
        {{socks5, "[2001:db8::1", 1080, ""}, kAddress},
        {{socks5, "proxy:8080", 1080, ""}, kAddress},
        {{socks5, "fe80::1%eth0", 1080, ""}, kAddress},
        // Nothing that could change the request a proxy receives.
        {{socks5, "a b", 1080, ""}, kAddress},
        {{http,
          "a\xC2\xA0"
          "b",
          1080, ""},
         kAddress},
        {{http,
          "a\x7F"
          "b",
          1080, ""},
         kAddress},
        {{http,
          "a\xC2\x85"
          "b",
          1080, ""},
         kAddress},
        {{http, "a/b", 1080, ""}, kAddress},
        {{http, "user@host", 1080, ""}, kAddress},
        {{http, "h\r\nX: y", 1080, ""}, kAddress},
        {{http, "h\xFF", 1080, ""}, kAddress},
        // Usernames: at most 255 bytes, no control characters, no colon for HTTP.
        {{socks5, "h", 1, long_name}, ProxySettings{socks5, "h", 1, long_name}},
        {{socks5, "h", 1, long_name + "u"}, kUsername},
        {{socks5, "h", 1, "a:b"}, ProxySettings{socks5, "h", 1, "a:b"}},
        {{http, "h", 1, "a:b"}, kUsername},
        {{http, "h", 1,
          "a\x01"
          "b"},
         kUsername},
        {{socks5, "h", 1,
          "a\xC2\x9F"
          "b"},
         kUsername},
        {{http, "h", 1, "\xC3\xA9l\xC3\xA8ve"}, ProxySettings{http, "h", 1, "\xC3\xA9l\xC3\xA8ve"}},
        // The address is judged before the username.
        {{http, "a b", 1, "a:b"}, kAddress},
    };
    for (const auto& c : cases) {
        const auto result = validate_proxy_settings(c.given);
        if (const auto* settings = std::get_if<ProxySettings>(&c.expected)) {
            ASSERT_TRUE(result) << c.given.host << " / " << c.given.username;
            EXPECT_EQ(*result, *settings) << c.given.host;
        } else {
            ASSERT_FALSE(result) << c.given.host << " / " << c.given.username;
            EXPECT_EQ(result.error(), std::get<ProxySettingsError>(c.expected)) << c.given.host;
        }
    }
}

TEST(ProxyValidation, RefusalsHaveTheirSentences) {
    EXPECT_EQ(describe(kAddress), "Enter the proxy's address and port.");
    EXPECT_EQ(describe(kUsername),
              "Enter a proxy username of at most 255 bytes, without a colon for HTTP proxies.");
}

}  // namespace
}  // namespace vorn
