// Removing servers through the dispatcher while the Secret Service cannot be
// reached, and retrying the clean-up of their secrets once it can; and a
// removal that deletes a long history while another server stays connected.
// Runs on a private session bus that starts no service on demand
// (with_private_bus.sh): the test starts gnome-keyring on that bus itself
// half-way through.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/shell/credentials/saved_secrets.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/profile_command_test_support.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/secret_service_daemon.hpp"
#include "tests/support/secret_task_test_support.hpp"
#include "tests/support/secret_tool.hpp"
#include "tests/support/server_follower.hpp"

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

// Holds the deletion of a server's history at its first progress call until
// the scripted server has had its PING answered, or until a guard against a
// frozen connection has passed; then says whether the answer came first.
class HeldHistoryDeletion {
public:
    HeldHistoryDeletion(sqlite3* database, const ScriptedServer& server)
        : m_database(database), m_server(server) {
        sqlite3_progress_handler(m_database, 1000, &HeldHistoryDeletion::on_progress, this);
    }
    ~HeldHistoryDeletion() { sqlite3_progress_handler(m_database, 0, nullptr, nullptr); }
    HeldHistoryDeletion(const HeldHistoryDeletion&) = delete;
    HeldHistoryDeletion& operator=(const HeldHistoryDeletion&) = delete;

    bool held() const { return m_held.load(); }
    bool answered_while_held() const { return m_answered.load(); }

private:
    // Only a frozen connection runs into this: the answer takes milliseconds
    // on an idle worker.
    static constexpr std::chrono::seconds kFrozenAfter{60};

    bool deleting_history() const {
        for (sqlite3_stmt* statement = sqlite3_next_stmt(m_database, nullptr); statement != nullptr;
             statement = sqlite3_next_stmt(m_database, statement)) {
            if (sqlite3_stmt_busy(statement) != 0 &&
                std::string_view(sqlite3_sql(statement)).starts_with("DELETE FROM messages")) {
                return true;
            }
        }
        return false;
    }

    static int on_progress(void* self) {
        auto& held = *static_cast<HeldHistoryDeletion*>(self);
        if (held.m_held.load() || !held.deleting_history()) {
            return 0;
        }
        held.m_held.store(true);
        held.m_server.put_mark("ping");
        const auto until = std::chrono::steady_clock::now() + kFrozenAfter;
        while (!held.m_server.has_mark("pong") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        held.m_answered.store(held.m_server.has_mark("pong"));
        return 0;
    }

    sqlite3* m_database;
    const ScriptedServer& m_server;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_answered{false};
};

// While remove_server deletes a long saved history (under `Sessions` and the
// database lock), a connected server's PING is answered before the removal
// ends: commands run on threads of their own, never on a connection's
// worker, however many workers there are.
TEST(ServerRemovalBesideAConnection, PingsAreAnsweredWhileTheHistoryIsDeleted) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ScriptedServer server(
            "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n> :srv CAP * LS :unknown-cap\n"
            "< CAP END\n> :srv 001 vorn :Welcome\nawait-mark ping\n> PING :probe\n"
            "< PONG :probe\nmark pong\nexpect-close\n");
        test::TestProfile file;
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect) VALUES "
            "(1, 'live', '127.0.0.1', " +
            std::to_string(server.port()) +
            ", 'vorn', 0, 0), (2, 'old', 'irc.test', 6667, 'vorn', 0, 0);"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<20000) "
            "INSERT INTO messages(server_id, buffer, sender, text, created_at) "
            "SELECT 2, '#old', 'bob', 'line ' || i, 1600000000 + i FROM n;");
        Profile profile = test::profile_state(file.path(), file.handle());
        profile.service_name = test::test_service_name();
        AppStates states(std::move(profile));
        Runtime runtime{RuntimeOptions{.worker_threads = workers, .blocking_threads = 2}};
        CommandDispatcher dispatcher{states, runtime, command_routes()};

        EXPECT_EQ(dispatch(dispatcher, "connect_server",
                           R"({"id": 1, "auth": null, "useSaved": false, "serverPassword": null,
                               "useSavedServerPassword": false, "useClientCertificate": false})"),
                  "null");
        ServerFollower follower(dispatcher, 1);
        ASSERT_TRUE(follower.poll_until([&] {
            const std::string& seen = follower.replies().back();
            return seen.find(R"("status":"connected")") != std::string::npos ||
                   seen.find(R"("type":"connected")") != std::string::npos;
        }));

        sqlite3* database = (*file.handle()->lock())->connection().handle();
        HeldHistoryDeletion deletion(database, server);
        EXPECT_EQ(dispatch(dispatcher, "remove_server",
                           R"({"id": 2, "keepHistory": false, "confirmed": true})"),
                  R"({"credentialsDeleted":false})");
        EXPECT_TRUE(deletion.held());
        EXPECT_TRUE(deletion.answered_while_held());
        EXPECT_EQ(file.one("SELECT count(*) FROM messages WHERE server_id=2"), "0");

        EXPECT_EQ(dispatch(dispatcher, "disconnect_server", R"({"id": 1, "quit": null})"), "null");
        const auto outcome = server.finish();
        EXPECT_TRUE(outcome.completed) << outcome.exit_status << " " << outcome.stderr_text;
    }
}

}  // namespace
}  // namespace vorn::test
