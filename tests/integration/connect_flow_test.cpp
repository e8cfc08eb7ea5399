// Saved servers connected and followed the way the interface does it,
// through the dispatcher: connect_server, subscribe_server, then next_events
// until the server has welcomed the client and the autojoin channel is
// joined. Against ngircd with nothing saved; through the authenticating
// SOCKS5 and HTTP proxies with their passwords saved in the keyring of the
// test's own session; and against the InspIRCd that announces a strict
// transport policy, which must reach the profile and be in force at the next
// connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/profile/history/message_history.hpp"
#include "tests/support/live_connect_test_support.hpp"
#include "tests/support/peer_env.hpp"

namespace vorn::test {
namespace {

using test::connect_body;
using test::LiveConnectTest;

std::string autojoin(const std::string& channel) {
    return R"({"autojoin": [")" + channel + R"("]})";
}

bool welcomed_and_joined(const test::FollowedServer& seen, const std::string& channel) {
    return seen.connected() && seen.joined(channel);
}

using ConnectFlowNgircd = LiveConnectTest;

TEST_F(ConnectFlowNgircd, ConnectsFollowsAndRefusesASecondConnect) {
    const PeerEnv env = required_peer_env("ngircd");
    save({.id = 1,
          .port = env.port("NGIRCD_PORT"),
          .nickname = unique_nick("cf"),
          .details = autojoin("#vornconnect")});

    const std::string connect = connect_body(1, {});
    ASSERT_EQ(call("connect_server", connect), "null");
    EXPECT_EQ(call("connect_server", connect),
              "error: This server is already connecting or connected.");

    const auto seen =
        follow(1, [](const auto& server) { return welcomed_and_joined(server, "#vornconnect"); });
    EXPECT_TRUE(seen.connected()) << seen.summary();
    EXPECT_TRUE(seen.joined("#vornconnect")) << seen.summary();
}

using ConnectFlowProxies = LiveConnectTest;

// The proxies ask for a username and password; a wrong saved password is
// refused by the proxy itself, so the connections that are welcomed went
// through it with the saved one.
TEST_F(ConnectFlowProxies, ConnectThroughTheEffectiveProxyWithItsSavedPassword) {
    const PeerEnv proxies = required_peer_env("proxies");
    const PeerEnv inspircd = required_peer_env("inspircd");
    struct Case {
        std::string name;
        bool global;  // else the server's own proxy
        std::string kind;
        const char* port;
        const char* username;
        std::string password;
        std::string refusal;  // empty: welcomed
    };
    const std::vector<Case> cases = {
        {"own SOCKS5", false, "socks5", "MICROSOCKS_AUTH_PORT", "MICROSOCKS_USER",
         proxies.get("MICROSOCKS_PASSWORD"), ""},
        {"global HTTP", true, "http", "TINYPROXY_AUTH_PORT", "TINYPROXY_USER",
         proxies.get("TINYPROXY_PASSWORD"), ""},
        {"own SOCKS5, wrong password", false, "socks5", "MICROSOCKS_AUTH_PORT", "MICROSOCKS_USER",
         fresh_password(), "The proxy rejected the username or password."},
        // tinyproxy answers a wrong login with 401, not 407.
        {"own HTTP, wrong password", false, "http", "TINYPROXY_AUTH_PORT", "TINYPROXY_USER",
         fresh_password(), "The proxy could not reach the server: HTTP status 401."},
    };
    std::vector<std::string> channels;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto id = static_cast<std::int64_t>(i + 1);
        const std::string proxy = R"({"kind": ")" + c.kind + R"(", "host": "127.0.0.1", "port": )" +
                                  std::to_string(proxies.port(c.port)) + R"(, "username": ")" +
                                  proxies.get(c.username) + R"("})";
        channels.push_back("#" + unique_nick("px"));
        save({.id = id,
              .port = inspircd.port("INSPIRCD_PORT"),
              .nickname = unique_nick("px"),
              .details = c.global ? autojoin(channels.back())
                                  : R"({"proxy": )" + proxy + R"(, "autojoin": [")" +
                                        channels.back() + R"("]})"});
        if (c.global) {
            ASSERT_EQ(call("set_proxy_settings", R"({"settings": )" + proxy + "}"), "null");
        }
        ASSERT_EQ(call("save_proxy_password",
                       std::string(R"({"id": )") + (c.global ? "null" : std::to_string(id)) +
                           R"(, "input": {"password": ")" + c.password + R"("}})"),
                  "null")
            << c.name;
    }
    // Saved before any connects: the sqlite3 shell gives up on a profile
    // that a journal is writing.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(call("connect_server", connect_body(static_cast<std::int64_t>(i + 1), {})),
                  "null")
            << cases[i].name;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto seen = follow(static_cast<std::int64_t>(i + 1), [&](const auto& server) {
            return welcomed_and_joined(server, channels[i]) || server.first("reconnecting") ||
                   server.first("disconnected");
        });
        if (c.refusal.empty()) {
            EXPECT_TRUE(welcomed_and_joined(seen, channels[i])) << c.name << ": " << seen.summary();
        } else {
            EXPECT_FALSE(seen.connected()) << c.name << ": " << seen.summary();
            EXPECT_EQ(seen.reason(), c.refusal) << c.name;
        }
    }
}

using ConnectFlowSts = LiveConnectTest;

TEST_F(ConnectFlowSts, TheAnnouncedPolicyIsSavedAndInForceAtTheNextConnect) {
    const PeerEnv sts = required_peer_env("inspircd_sts");
    const std::uint16_t tls_port = sts.port("INSPIRCD_STS_TLS_PORT");
    // The policy names localhost, and the plain port is the one saved.
    save({.id = 1,
          .host = "localhost",
          .port = sts.port("INSPIRCD_STS_PORT"),
          .nickname = unique_nick("st"),
          .details = R"({"trustedRoots": )" + trusted_roots(sts.get("INSPIRCD_STS_CA")) +
                     R"(, "autojoin": ["#vornsts"]})"});
    const std::string upgrade =
        "The server requires a secure connection. Reconnecting securely "
        "on port " +
        std::to_string(tls_port) + ".";
    const auto told_to_upgrade = [&](const test::FollowedServer& seen) {
        for (const json::Value& event : seen.events) {
            if (const std::string* text = find_text(event, "text"); text && *text == upgrade) {
                return true;
            }
        }
        return false;
    };

    // The notice also lands in the server's saved lines: a follower that
    // subscribes only once the connect has returned may come after it.
    const auto upgrade_saved = [&] {
        auto guard = file.handle()->lock();
        auto lines = load_history_page(**guard, 1, "*", 1000);
        return lines && std::any_of(lines->begin(), lines->end(), [&](const HistoryMessage& line) {
                   return line.text == upgrade;
               });
    };

    ASSERT_EQ(call("connect_server", connect_body(1, {})), "null");
    const auto first =
        follow(1, [](const auto& server) { return welcomed_and_joined(server, "#vornsts"); });
    EXPECT_TRUE(told_to_upgrade(first) || upgrade_saved()) << first.summary();
    EXPECT_TRUE(welcomed_and_joined(first, "#vornsts")) << first.summary();
    // The policy is saved once the secure registration is done, which may
    // come a moment after the welcome reached the subscription.
    const auto deadline = std::chrono::steady_clock::now() + test::kHangGuard;
    while (saved_sts_policies().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const StsMap policies = saved_sts_policies();
    ASSERT_EQ(policies.size(), 1u);
    EXPECT_EQ(policies.begin()->first, "localhost");
    EXPECT_EQ(policies.begin()->second.port, tls_port);

    stop(1);
    ASSERT_EQ(call("connect_server", connect_body(1, {})), "null");
    const auto second =
        follow(1, [](const auto& server) { return welcomed_and_joined(server, "#vornsts"); });
    EXPECT_TRUE(welcomed_and_joined(second, "#vornsts")) << second.summary();
    EXPECT_FALSE(told_to_upgrade(second)) << second.summary();
}

}  // namespace
}  // namespace vorn::test
