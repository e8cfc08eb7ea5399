/*
 * Runs the server commands against a test profile, a `Sessions` map and a small runtime, then
 * compares replies, rows and map entries. The fixture drives each coroutine to its end, so the
 * tests read like plain calls. The removal tests seed rows with SQL and connections under the same
 * ids, because the commands match the two by id.
 */
#include "app/commands/profile/server_lifecycle_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/credentials/saved_secrets.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/profile_command_test_support.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/secret_task_test_support.hpp"
#include "tests/support/secret_tool.hpp"

namespace vorn {
namespace {

using test::TestProfile;

class ServerLifecycleTest : public ::testing::Test {
protected:
    // The secrets test stores and looks up under this same name, so the command and the test have
    // to share it.
    ServerLifecycleTest() { profile.service_name = test::test_service_name(); }

    template <class T>
    T run(asio::awaitable<T> task) {
        // Wrapped: co_spawn wants a result it can default-construct.
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            // The lambda captures nothing and takes the task as a parameter, so the task lives in
            // the wrapper's own frame and stays valid after `run` has handed it over.
            co_return co_await std::move(inner);
        };
        return *test::run_to_end(runtime.command_strand(), wrapped(std::move(task)));
    }

    // Success reads as "ok", so a command that succeeds unexpectedly shows up as a text mismatch
    // and no missing error is read.
    template <class T>
    static std::string error_of(const Result<T>& result) {
        return result ? "ok" : result.error().message;
    }

    // The order matters: `profile` is built from `file`, so `file` must come first. Destruction
    // runs the other way, so `runtime` goes before the states its tasks use.
    TestProfile file;
    Profile profile = test::profile_state(file.path(), file.handle());
    Sessions sessions{kSessionsLockPoisoned};
    Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
};

TEST(NetworkIdsOfServer, ListsTheChildrenInListOrder) {
    std::vector<SavedServer> servers(5);
    // Ids are the index plus one: servers 2, 3 and 5 have parent 1, while 4 names itself and so
    // must not show up under 1.
    const std::vector<std::optional<std::int64_t>> parents = {std::nullopt, 1, 1, 4, 1};
    for (std::size_t i = 0; i < servers.size(); ++i) {
        servers[i].id = static_cast<std::int64_t>(i) + 1;
        servers[i].parent_id = parents[i];
    }
    EXPECT_EQ(network_ids_of_server(servers, 1), (std::vector<std::int64_t>{2, 3, 5}));
    // Server 2 is a child but nobody's parent, so its list is empty.
    EXPECT_TRUE(network_ids_of_server(servers, 2).empty());
}

TEST_F(ServerLifecycleTest, AddServerChecksTheDetailsBeforeTheServer) {
    const NewServer good{"n", "irc.test", 6697, "me", true, false};
    NewServer bad_nickname = good;
    bad_nickname.nickname = "#me";
    ServerDetails bad_details;
    bad_details.autojoin = {"nochannel"};

    // Both parts are invalid here and the channel sentence wins; with empty details the same
    // server gets as far as the nickname check.
    EXPECT_EQ(error_of(run(add_server(bad_nickname, bad_details, profile, runtime))),
              "Enter channels such as #channel, one per line.");
    EXPECT_EQ(error_of(run(add_server(bad_nickname, {}, profile, runtime))),
              "Enter a valid nickname.");
    // Neither refused call may leave a row behind.
    EXPECT_TRUE(file.rows("SELECT id FROM servers").empty());

    // Equal servers are not merged: the same input twice gives two rows with different ids.
    const auto first = run(add_server(good, {}, profile, runtime));
    const auto second = run(add_server(good, {}, profile, runtime));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);

    Profile waiting = test::profile_needing_upgrade();
    EXPECT_EQ(error_of(run(add_server(good, {}, waiting, runtime))),
              "The local profile needs an upgrade.");
}

TEST_F(ServerLifecycleTest, RemovingABouncerStopsItsNetworksAndErasesTheirSecrets) {
    // Servers 3 and 4 are networks of bouncer 1; 6 stands alone and has to survive the removal.
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "parent_id, netid) VALUES (1, 'bnc', 'bnc.test', 6697, 'vorn', 1, 0, 'rfc1459', NULL, "
        "NULL), (3, 'a', 'a.test', 6697, 'vorn', 1, 0, 'rfc1459', 1, 'a'), "
        "(4, 'b', 'b.test', 6697, 'vorn', 1, 0, 'rfc1459', 1, 'b'), "
        "(6, 'other', 'o.test', 6697, 'vorn', 1, 0, 'rfc1459', NULL, NULL);");
    for (const std::int64_t id : {1, 3, 4, 6}) {
        sessions.lock()->emplace(id, test::running_connection(SessionStatus::Connected));
    }
    const std::string service = profile.service_name;
    // The secret belongs to network 4, not to the server named in the call, so it disappears only
    // if the networks' ids reach the deletion as well.
    const std::string network_secret = server_secret_account(4, SecretKind::Sasl);
    ASSERT_TRUE(test::secret_tool_store(service, network_secret, "x"));

    const auto removed = run(remove_server(1, false, true, profile, sessions, runtime));
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_TRUE(removed->credentials_deleted);
    // Of the four entries 1, 3 and 4 leave the map, so exactly 6 remains.
    EXPECT_EQ(sessions.lock()->size(), 1u);
    EXPECT_TRUE(sessions.lock()->contains(6));
    EXPECT_FALSE(test::secret_tool_lookup(service, network_secret));
    // All three removed ids stay listed after their secrets are erased, and the retry that follows
    // reports none left.
    EXPECT_EQ(file.rows("SELECT * FROM removed_servers ORDER BY id"),
              (std::vector<std::string>{"1|0", "3|0", "4|0"}));
    EXPECT_EQ(run(retry_credential_cleanup(profile, runtime)).value(), 0u);
}

TEST_F(ServerLifecycleTest, RemovalFailuresChangeNothing) {
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping) "
        "VALUES (1, 'bnc', 'bnc.test', 6697, 'vorn', 1, 0, 'rfc1459');");
    sessions.lock()->emplace(1, test::running_connection(SessionStatus::Connected));
    EXPECT_EQ(error_of(run(remove_server(1, false, false, profile, sessions, runtime))),
              "Confirm before removing this server.");
    // This call is confirmed and gets both locks, so the refusal comes from the store, which has
    // no server 2.
    EXPECT_EQ(error_of(run(remove_server(2, false, true, profile, sessions, runtime))),
              "Server not found.");
    Profile waiting = test::profile_needing_upgrade();
    EXPECT_EQ(error_of(run(remove_server(1, false, true, waiting, sessions, runtime))),
              "The local profile needs an upgrade.");
    EXPECT_EQ(error_of(run(retry_credential_cleanup(waiting, runtime))),
              "The local profile needs an upgrade.");
    // A second `Sessions` is broken instead of the fixture's, so only this last removal meets the
    // broken lock.
    Sessions broken{kSessionsLockPoisoned};
    test::break_lock(broken);
    EXPECT_EQ(error_of(run(remove_server(1, false, true, profile, broken, runtime))),
              "Connections are unavailable.");
    // After all the refusals server 1 is still live.
    EXPECT_EQ(file.rows("SELECT id FROM servers WHERE removed=0"), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace vorn
