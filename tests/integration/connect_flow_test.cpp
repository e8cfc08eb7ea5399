// A saved server connected and followed the way the interface does it,
// through the dispatcher: connect_server, subscribe_server, then next_events
// until the server has welcomed the client and the autojoin channel is
// joined. Runs with a keyring of its own, in which nothing is saved.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/commands/command_table.hpp"
#include "app/commands/dispatch/command_dispatcher.hpp"
#include "core/session/connection_start.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {
namespace {

std::string call(const CommandDispatcher& dispatcher, const std::string& name,
                 const std::string& body) {
    auto pending = test::command_call(name, body);
    EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
    return test::reply_text(pending.wait());
}

std::string subscription_of(const std::string& reply) {
    const std::size_t at = reply.find("\"subscription\":") + 15;
    return reply.substr(at, reply.find_first_of(",}", at) - at);
}

TEST(ConnectFlowNgircd, ConnectsFollowsAndRefusesASecondConnect) {
    const PeerEnv env = required_peer_env("ngircd");
    vorn::test::TestProfile file;
    const std::string nick = unique_nick("cf");
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "details) VALUES (1, 'ngircd', '127.0.0.1', " +
        std::to_string(env.port("NGIRCD_PORT")) + ", '" + nick +
        "', 0, 0, 'rfc1459', '{\"autojoin\":[\"#vornconnect\"]}');");
    AppStates states(vorn::test::command_profile(file.handle()));
    Runtime runtime;
    CommandDispatcher dispatcher(states, runtime, command_routes());

    const std::string connect =
        R"({"id": 1, "auth": null, "useSaved": false, "serverPassword": null,
            "useSavedServerPassword": false, "useClientCertificate": false})";
    ASSERT_EQ(call(dispatcher, "connect_server", connect), "null");
    EXPECT_EQ(call(dispatcher, "connect_server", connect),
              "error: This server is already connecting or connected.");

    const std::string subscribed = call(dispatcher, "subscribe_server", R"({"id": 1})");
    ASSERT_NE(subscribed.find("\"subscription\":"), std::string::npos) << subscribed;
    const std::string poll = "{\"subscription\": " + subscription_of(subscribed) + "}";
    bool connected = subscribed.find("\"status\":\"connected\"") != std::string::npos;
    bool joined = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(connected && joined) && std::chrono::steady_clock::now() < deadline) {
        const std::string reply = call(dispatcher, "next_events", poll);
        ASSERT_NE(reply.find("\"type\":\"events\""), std::string::npos) << reply;
        connected = connected || reply.find("\"type\":\"connected\"") != std::string::npos;
        joined = joined || reply.find("\"type\":\"joined\"") != std::string::npos;
    }
    EXPECT_TRUE(connected);
    EXPECT_TRUE(joined);

    for (auto& [id, running] : *states.sessions.lock()) {
        stop_connection(running.handle);
    }
    states.sessions.lock()->clear();
}

}  // namespace
}  // namespace vorn::test
