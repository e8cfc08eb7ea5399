/*
 * Exercises proxy preparation through its public functions, with proxy settings built in memory
 * and no connection opened. A table of settings and saved passwords covers direct, SOCKS5 and HTTP
 * outcomes, comparing either the finished target or the sentence for the refusal. Tor has its own
 * test, which uses the real random generator to show that logins differ and then replaces it to
 * get a fixed password and a failure. The remaining tests cover copied credentials, the password
 * limits and the question of whether a password must be read.
 */
#include "core/net/proxy_target.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

// The sentences are written out here instead of being taken from describe(), so a changed wording
// fails the tests.
constexpr std::string_view kAddress = "Enter the proxy's address and port.";
constexpr std::string_view kUsername =
    "Enter a proxy username of at most 255 bytes, without a colon for HTTP proxies.";
constexpr std::string_view kPassword = "Enter a proxy password of at most 255 bytes.";
constexpr std::string_view kMissing =
    "Save the proxy password for this username, or clear the username.";

// The values go in exactly as given, blanks and brackets included, so any cleaning seen in a
// result was done by the code under test.
ProxySettings settings(ProxyKind kind, std::string host, std::uint16_t port,
                       std::string username = {}) {
    return ProxySettings{kind, std::move(host), port, std::move(username)};
}

bool is_lower_hex(std::string_view text) {
    // Empty text passes too, which is why the Tor test checks the length separately.
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(PrepareProxyTarget, BuildsTargetsAndRefusesWhatCannotBeSent) {
    struct Case {
        std::string name;
        ProxySettings input;
        std::optional<std::string> password;
        std::string_view refusal;  // empty: a target (or none) is built
        // Stays empty for refusals and for a direct connection. The default lets those rows leave
        // it out.
        std::optional<ProxyTarget> expected{};
    };
    // The helper never sets `tor`, as the table has no Tor rows.
    const auto target = [](std::string host, std::uint16_t port, bool http,
                           std::optional<std::pair<std::string, std::string>> login = {}) {
        ProxyTarget t;
        t.host = std::move(host);
        t.port = port;
        t.http = http;
        if (login) {
            t.credentials.emplace(login->first, SecretBuffer(login->second));
        }
        return t;
    };
    const std::vector<Case> cases = {
        {"kind none goes direct", settings(ProxyKind::None, "ignored", 1, "me"), "pw", ""},
        {"socks5 without login", settings(ProxyKind::Socks5, " 10.0.0.1 ", 1080), "unused", "",
         target("10.0.0.1", 1080, false)},
        {"socks5 with login", settings(ProxyKind::Socks5, "[2001:db8::1]", 1080, "me"), "pw", "",
         target("2001:db8::1", 1080, false, std::pair{"me", "pw"})},
        {"http with login", settings(ProxyKind::Http, "proxy.example", 3128, " me "), "pw", "",
         target("proxy.example", 3128, true, std::pair{"me", "pw"})},
        {"username without saved password", settings(ProxyKind::Http, "p", 3128, "me"),
         std::nullopt, kMissing},
        {"saved password too long", settings(ProxyKind::Socks5, "p", 1080, "me"),
         std::string(256, 'x'), kPassword},
        {"bad host", settings(ProxyKind::Socks5, "proxy:8080", 1080), std::nullopt, kAddress},
        {"no port", settings(ProxyKind::Http, "proxy", 0), std::nullopt, kAddress},
        {"colon in http username", settings(ProxyKind::Http, "proxy", 1, "a:b"), "pw", kUsername},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SecretBuffer> password;
        // A row without a password passes an empty optional, which is a different case from an
        // empty password.
        if (c.password) {
            password.emplace(*c.password);
        }
        auto prepared = prepare_proxy_target(c.input, std::move(password));
        // Refused rows stop here, because there is no target to compare.
        if (!c.refusal.empty()) {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(describe(prepared.error()), c.refusal);
            continue;
        }
        ASSERT_TRUE(prepared);
        // The result has two layers: the call succeeded, and it may still hold no target. Checking
        // the inner one first makes the dereferences below valid.
        ASSERT_EQ(prepared->has_value(), c.expected.has_value());
        if (!c.expected) {
            continue;
        }
        const ProxyTarget& got = **prepared;
        EXPECT_EQ(got.host, c.expected->host);
        EXPECT_EQ(got.port, c.expected->port);
        EXPECT_EQ(got.http, c.expected->http);
        EXPECT_FALSE(got.tor);
        // Presence must match before the contents are read, so an unexpected or missing login
        // fails here.
        ASSERT_EQ(got.credentials.has_value(), c.expected->credentials.has_value());
        if (got.credentials) {
            EXPECT_EQ(got.credentials->username, c.expected->credentials->username);
            EXPECT_EQ(got.credentials->password.view(), c.expected->credentials->password.view());
        }
    }
}

TEST(PrepareProxyTarget, GivesEveryTorConnectionItsOwnLogin) {
    auto first =
        prepare_proxy_target(settings(ProxyKind::Tor, "", 0, "ignored"), SecretBuffer("x"));
    auto second = prepare_proxy_target(settings(ProxyKind::Tor, "", 0), std::nullopt);
    ASSERT_TRUE(first && second);
    for (const auto* prepared : {&first, &second}) {
        // The three stars go through the loop's pointer, the result and the optional.
        const ProxyTarget& tor = ***prepared;
        EXPECT_EQ(tor.host, "127.0.0.1");
        EXPECT_EQ(tor.port, 9050);
        EXPECT_TRUE(tor.tor);
        EXPECT_FALSE(tor.http);
        ASSERT_TRUE(tor.credentials);
        EXPECT_EQ(tor.credentials->username, "vorn");
        EXPECT_EQ(tor.credentials->password.size(), 32u);
        EXPECT_TRUE(is_lower_hex(tor.credentials->password.view()));
    }
    // Each password encodes 16 random bytes, so two equal ones by chance are practically
    // impossible.
    EXPECT_NE((*first)->credentials->password.view(), (*second)->credentials->password.view());

    // Multiplying by 17 gives each byte two equal hexadecimal digits: index 1 is 17, or 0x11, and
    // index 15 is 255, or 0xff, which still fits in a byte. The expected password can therefore be
    // read off directly.
    const RandomBytes counting = [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(i * 17);
        }
        return true;
    };
    auto fixed =
        prepare_proxy_target(settings(ProxyKind::Tor, "tor.local", 9150), std::nullopt, counting);
    ASSERT_TRUE(fixed);
    EXPECT_EQ((*fixed)->host, "tor.local");
    EXPECT_EQ((*fixed)->port, 9150);
    EXPECT_EQ((*fixed)->credentials->password.view(), "00112233445566778899aabbccddeeff");

    // Reports failure without touching the buffer, so preparation has to rely on the returned flag
    // and not on the contents.
    const RandomBytes broken = [](std::span<std::uint8_t>) { return false; };
    auto refused = prepare_proxy_target(settings(ProxyKind::Tor, "", 0), std::nullopt, broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(describe(refused.error()), "Could not prepare the Tor connection.");
}

TEST(PrepareProxyTarget, CopiesKeepTheirOwnPassword) {
    auto prepared =
        prepare_proxy_target(settings(ProxyKind::Socks5, "p", 1, "me"), SecretBuffer("secret"));
    ASSERT_TRUE(prepared && *prepared);
    // The original's password is cleared after this copy. A copy that shared the buffer would lose
    // "secret" as well.
    ProxyTarget copy = **prepared;
    (*prepared)->credentials->password.clear();
    EXPECT_EQ(copy.credentials->password.view(), "secret");
}

TEST(ValidateProxyPassword, AcceptsOneTo255BytesWithoutNul) {
    // The explicit length of 3 keeps the NUL and the "b" in the last string; without it the text
    // would end at "a". Lengths 255 and 256 sit on either side of the limit.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"p", true},
        {std::string(255, 'p'), true},
        {"", false},
        {std::string(256, 'p'), false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [password, accepted] : cases) {
        SCOPED_TRACE(password.size());
        auto checked = validate_proxy_password(SecretBuffer(password));
        ASSERT_EQ(checked.has_value(), accepted);
        if (accepted) {
            EXPECT_EQ(checked->view(), password);
        } else {
            EXPECT_EQ(describe(checked.error()), kPassword);
        }
    }
}

// The padded " me " and the blank username show that the answer depends on the trimmed name. Tor
// and a direct connection say no even when a username is set.
TEST(ProxyNeedsPassword, OnlyForSocks5AndHttpWithAUsername) {
    EXPECT_TRUE(proxy_needs_password(settings(ProxyKind::Socks5, "p", 1, "me")));
    EXPECT_TRUE(proxy_needs_password(settings(ProxyKind::Http, "p", 1, " me ")));
    EXPECT_FALSE(proxy_needs_password(settings(ProxyKind::Http, "p", 1, "  ")));
    EXPECT_FALSE(proxy_needs_password(settings(ProxyKind::Tor, "", 0, "me")));
    EXPECT_FALSE(proxy_needs_password(settings(ProxyKind::None, "", 0, "me")));
}

}  // namespace
}  // namespace vorn
