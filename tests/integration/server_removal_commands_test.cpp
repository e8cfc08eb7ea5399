// Removing servers through the dispatcher while the Secret Service cannot be
// reached, and retrying the clean-up of their secrets once it can. Runs on a
// private session bus that starts no service on demand (with_private_bus.sh):
// the test starts gnome-keyring on that bus itself half-way through.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/shell/credentials/saved_secrets.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/profile_command_test_support.hpp"
#include "tests/support/secret_service_daemon.hpp"
#include "tests/support/secret_task_test_support.hpp"
#include "tests/support/secret_tool.hpp"

namespace vorn::test {
namespace {

class ServerRemovalCommands : public ::testing::Test {
protected:
    ServerRemovalCommands()
        : states([this] {
              Profile profile = test::profile_state(file.path(), file.handle());
              profile.service_name = test::test_service_name();
              return profile;
          }()) {
        // A TLS bouncer (1) with its network (5), and a plain server (2).
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
            "parent_id, netid) VALUES (1, 'bnc', 'bnc.test', 6697, 'vorn', 1, 0, 'rfc1459', "
            "NULL, NULL), (2, 'plain', 'irc.test', 6667, 'vorn', 0, 0, 'rfc1459', NULL, NULL), "
            "(5, 'net', 'irc.net.test', 6697, 'vorn', 1, 0, 'rfc1459', 1, 'n');");
        for (const std::int64_t id : {1, 2, 5}) {
            auto [sender, receiver] = make_watch(false);
            auto running = test::running_connection(SessionStatus::Connected);
            running.handle.shutdown = std::make_shared<WatchSender<bool>>(std::move(sender));
            states.sessions.lock()->emplace(id, std::move(running));
            shutdowns.emplace(id, std::move(receiver));
        }
    }

    std::string call(const std::string& name, const std::string& body = "{}") {
        auto pending = test::command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return test::reply_text(pending.wait());
    }

    bool running(std::int64_t id) { return states.sessions.lock()->contains(id); }

    bool told_to_stop(std::int64_t id) { return shutdowns.at(id).value(); }

    std::string account(std::int64_t id, SecretKind kind) {
        return server_secret_account(id, kind);
    }

    test::TestProfile file;
    AppStates states;
    Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
    CommandDispatcher dispatcher{states, runtime, command_routes()};
    std::map<std::int64_t, WatchReceiver<bool>> shutdowns;
};

TEST_F(ServerRemovalCommands, SecretsStayPendingUntilTheServiceAnswers) {
    // Nothing is done without the confirmation, even for an unknown id.
    EXPECT_EQ(call("remove_server", R"({"id": 99, "keepHistory": false, "confirmed": false})"),
              "error: Confirm before removing this server.");
    // A network leaves only with its bouncer.
    EXPECT_EQ(call("remove_server", R"({"id": 5, "keepHistory": false, "confirmed": true})"),
              "error: Server not found.");
    EXPECT_TRUE(running(1));
    EXPECT_TRUE(running(5));

    // No Secret Service on the bus: the removal stands, the secrets wait.
    EXPECT_EQ(call("remove_server", R"({"id": 1, "keepHistory": true, "confirmed": true})"),
              R"({"credentialsDeleted":false})");
    EXPECT_FALSE(running(1));
    EXPECT_FALSE(running(5));
    EXPECT_TRUE(running(2));
    EXPECT_TRUE(told_to_stop(1));
    EXPECT_TRUE(told_to_stop(5));
    EXPECT_FALSE(told_to_stop(2));
    const std::string listed = call("list_servers");
    EXPECT_EQ(listed.find("\"bnc\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"plain\""), std::string::npos) << listed;
    EXPECT_EQ(call("pending_credential_cleanup"), "2");
    EXPECT_EQ(call("retry_credential_cleanup"), "2");

    // The service comes up, holding secrets of the bouncer and its network.
    SecretServiceDaemon daemon;
    const std::string service = states.profile.service_name;
    ASSERT_TRUE(secret_tool_store(service, account(1, SecretKind::ServerPassword), "a"));
    ASSERT_TRUE(secret_tool_store(service, account(5, SecretKind::NickservPassword), "b"));
    EXPECT_EQ(call("retry_credential_cleanup"), "0");
    EXPECT_EQ(call("pending_credential_cleanup"), "0");
    EXPECT_FALSE(secret_tool_lookup(service, account(1, SecretKind::ServerPassword)));
    EXPECT_FALSE(secret_tool_lookup(service, account(5, SecretKind::NickservPassword)));

    // A server that never had secrets is cleaned at once.
    EXPECT_EQ(call("remove_server", R"({"id": 2, "keepHistory": false, "confirmed": true})"),
              R"({"credentialsDeleted":true})");
    EXPECT_EQ(call("retry_credential_cleanup"), "0");
    states.sessions.lock()->clear();
}

}  // namespace
}  // namespace vorn::test
