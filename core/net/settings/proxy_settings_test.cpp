// The proxy record's JSON forms and kind names.
#include "core/net/settings/proxy_settings.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/json/document.hpp"

namespace vorn {
namespace {

TEST(ProxySettingsJson, ReadsBothFormsAndBothKindForms) {
    const struct {
        std::string text;
        std::optional<ProxySettings> expected;
    } cases[] = {
        {"{}", ProxySettings{}},
        {"[]", ProxySettings{}},
        {R"({"kind":"socks5","host":" h ","port":1080,"username":"u"})",
         ProxySettings{ProxyKind::Socks5, " h ", 1080, "u"}},
        {R"(["http","h",8080])", ProxySettings{ProxyKind::Http, "h", 8080, ""}},
        {R"({"kind":{"tor":null}})", ProxySettings{ProxyKind::Tor, "", 0, ""}},
        {R"({"port":9050,"kind":"none","extra":{"a":[1]}})",
         ProxySettings{ProxyKind::None, "", 9050, ""}},
        {R"({"kind":"SOCKS5"})", std::nullopt},
        {R"({"kind":"socks"})", std::nullopt},
        {R"({"kind":{"tor":null,"http":null}})", std::nullopt},
        {R"({"kind":{"tor":{}}})", std::nullopt},
        {R"({"kind":null})", std::nullopt},
        {R"({"port":65536})", std::nullopt},
        {R"({"port":-1})", std::nullopt},
        {R"({"port":80.0})", std::nullopt},
        {R"({"host":null})", std::nullopt},
        {R"({"username":7})", std::nullopt},
        {R"({"kind":"tor","kind":"tor"})", std::nullopt},
        {R"(["none","",0,"",""])", std::nullopt},
        {R"("none")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = json::read_document<ProxySettings>(c.text);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

TEST(ProxySettingsJson, WritesKindHostPortUsernameInOrder) {
    EXPECT_EQ(json::write_document(ProxySettings{}),
              R"({"kind":"none","host":"","port":0,"username":""})");
    EXPECT_EQ(json::write_document(ProxySettings{ProxyKind::Http, "2001:db8::1", 65535, "a:b"}),
              R"({"kind":"http","host":"2001:db8::1","port":65535,"username":"a:b"})");
    for (const auto kind : {ProxyKind::None, ProxyKind::Tor, ProxyKind::Socks5, ProxyKind::Http}) {
        const ProxySettings settings{kind, "host", 1, "user"};
        EXPECT_EQ(json::read_document<ProxySettings>(json::write_document(settings)).value(),
                  settings);
    }
}

TEST(ProxySettingsJson, KindNamesAreExact) {
    EXPECT_EQ(proxy_kind_from_name("none").value(), ProxyKind::None);
    EXPECT_EQ(proxy_kind_from_name("tor").value(), ProxyKind::Tor);
    EXPECT_EQ(proxy_kind_from_name("socks5").value(), ProxyKind::Socks5);
    EXPECT_EQ(proxy_kind_from_name("http").value(), ProxyKind::Http);
    const auto refused = proxy_kind_from_name("Http");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail,
              "unknown variant `Http`, expected one of `none`, `tor`, `socks5`, `http`");
}

}  // namespace
}  // namespace vorn
