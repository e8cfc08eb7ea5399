// The ignore list and the two feeds against a live session on InspIRCd,
// driven through the dispatcher as the interface drives them: an ignore takes
// effect on the running session at once, the mention feed knows the
// nickname the server actually gave, and the monitor feed keeps to the
// monitored channels.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/live_connection.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/server_follower.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {
namespace {

using test::dispatch;

// A raw client of the test's own, registered and in both channels.
std::unique_ptr<LiveConnection> raw_client(std::uint16_t port, const std::string& nick,
                                           const std::string& channels) {
    auto client = std::make_unique<LiveConnection>(port);
    RegistrationContext context;
    context.nickname = nick;
    EXPECT_TRUE(client->register_as(context));
    EXPECT_NE(client->read_until("001").find(" 001 " + nick), std::string::npos);
    client->send("JOIN " + channels + "\r\n");
    return client;
}

// Feeds are read from the profile, which the journal writes a moment after
// the event went out; a few reads bridge that.
std::string feed_holding(const CommandDispatcher& dispatcher, const std::string& command,
                         const std::string& text) {
    std::string feed;
    for (int i = 0; i < 100; ++i) {
        feed = dispatch(dispatcher, command);
        if (feed.find(text) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return feed;
}

TEST(SettingsLiveInspircd, IgnoresAndFeedsFollowTheRunningSession) {
    const PeerEnv env = required_peer_env("inspircd");
    const std::uint16_t port = env.port("INSPIRCD_PORT");
    const std::string saved_nick = unique_nick("sl");
    const std::string peer = unique_nick("sp");
    const std::string watched = "#" + unique_nick("watch");
    const std::string other = "#" + unique_nick("other");

    // The saved nickname is taken, so the session runs under its alternative.
    auto holder = raw_client(port, saved_nick, watched + "," + other);
    const std::string current = saved_nick + "alt";

    vorn::test::TestProfile file;
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "details) VALUES (1, 'inspircd', '127.0.0.1', " +
        std::to_string(port) + ", '" + saved_nick + "', 0, 0, 'rfc1459', '{\"altNicknames\":[\"" +
        current + "\"],\"autojoin\":[\"" + watched + "\",\"" + other + "\"]}');");
    AppStates states(vorn::test::command_profile(file.handle()));
    Runtime runtime;
    CommandDispatcher dispatcher(states, runtime, command_routes());
    const std::string empty_scope = R"({"channels":[],"servers":[],"criteria":[]})";
    ASSERT_EQ(dispatch(dispatcher, "set_monitor_rules",
                       R"({"rules":{"include":)" + empty_scope + R"(,"exclude":{"channels":[")" +
                           other + R"("],"servers":[],"criteria":[]}}})"),
              "null");

    ASSERT_EQ(dispatch(dispatcher, "connect_server",
                       R"({"id": 1, "auth": null, "useSaved": false, "serverPassword": null,
                           "useSavedServerPassword": false, "useClientCertificate": false})"),
              "null");
    vorn::test::ServerFollower follower(dispatcher, 1);
    ASSERT_TRUE(follower.wait_for("\"" + current + "\""));
    ASSERT_TRUE(follower.wait_for(watched));
    ASSERT_TRUE(follower.wait_for(other));
    auto speaker = raw_client(port, peer, watched + "," + other);
    ASSERT_TRUE(follower.wait_for("\"" + peer + "\""));

    // Ignored at once, without a reconnect: the next line of the nick never
    // shows, while the holder's fence behind it does.
    ASSERT_EQ(dispatch(dispatcher, "add_ignore",
                       R"({"id": 1, "nick": ")" + peer + R"(", "channel": ""})"),
              "null");
    speaker->send("PRIVMSG " + watched + " :line while ignored\r\n");
    holder->send("PRIVMSG " + watched + " :first fence\r\n");
    ASSERT_TRUE(follower.wait_for("first fence"));
    EXPECT_EQ(follower.seen().find("line while ignored"), std::string::npos);
    ASSERT_EQ(dispatch(dispatcher, "remove_ignore",
                       R"({"id": 1, "nick": ")" + peer + R"(", "channel": ""})"),
              "null");

    speaker->send("PRIVMSG " + watched + " :hello " + current + " in the watched one\r\n");
    speaker->send("PRIVMSG " + other + " :hello " + current + " elsewhere\r\n");
    speaker->send("PRIVMSG " + watched + " :no name here\r\n");
    holder->send("PRIVMSG " + watched + " :second fence\r\n");
    ASSERT_TRUE(follower.wait_for("second fence"));
    EXPECT_EQ(follower.seen().find("line while ignored"), std::string::npos);

    const std::string mentions = feed_holding(dispatcher, "list_mentions", "elsewhere");
    EXPECT_NE(mentions.find("in the watched one"), std::string::npos) << mentions;
    EXPECT_NE(mentions.find("elsewhere"), std::string::npos) << mentions;
    EXPECT_EQ(mentions.find("no name here"), std::string::npos) << mentions;
    EXPECT_EQ(mentions.find("fence"), std::string::npos) << mentions;

    const std::string monitored = feed_holding(dispatcher, "list_monitored", "second fence");
    EXPECT_NE(monitored.find("in the watched one"), std::string::npos) << monitored;
    EXPECT_NE(monitored.find("no name here"), std::string::npos) << monitored;
    EXPECT_NE(monitored.find("second fence"), std::string::npos) << monitored;
    EXPECT_EQ(monitored.find("elsewhere"), std::string::npos) << monitored;
    EXPECT_EQ(monitored.find("line while ignored"), std::string::npos) << monitored;

    for (auto& [id, running] : *states.sessions.lock()) {
        stop_connection(running.handle);
    }
    states.sessions.lock()->clear();
}

}  // namespace
}  // namespace vorn::test
