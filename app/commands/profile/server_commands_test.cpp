/*
 * These tests call the saved-server commands on a test database that holds a bouncer with two
 * networks and a plain server. Connections are simulated by putting entries into `sessions`, and
 * archived or removed rows are set up through `file`. Where a command must refuse, the rows are
 * compared before and after, so a partial write would show as well as a wrong sentence.
 */
#include "app/commands/profile/server_commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "tests/support/profile_command_test_support.hpp"

namespace vorn {
namespace {

using test::kTestNowSeconds;

class ServerCommandsTest : public test::ProfileCommandTest {
protected:
    Sessions sessions{kSessionsLockPoisoned};
    // The spaces around the name are deliberate: a successful edit has to save "Home".
    NewServer edited{" Home ", "irc.home.example", 7000, "alice", true, true};

    // A bouncer (1) with two networks (2, 3) and a plain server (4).
    void SetUp() override {
        file.add_server(1, "Bouncer");
        add_network(2, 1, "n2");
        add_network(3, 1, "n3");
        file.add_server(4, "Plain");
    }

    // Written in SQL to set `parent_id` and `netid` directly. `netid` goes into the statement as
    // it is, so it must not contain a quote.
    void add_network(std::int64_t id, std::int64_t parent, const std::string& netid) {
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, parent_id, "
            "netid) VALUES (" +
            std::to_string(id) + ", 'net', 'irc.example', 6697, 'me', 1, 0, " +
            std::to_string(parent) + ", '" + netid + "');");
    }

    // `emplace` leaves an existing entry alone, so a test that gives the same server a new status
    // has to clear the map first.
    void run(std::int64_t id, SessionStatus status) {
        SessionState state;
        state.status = status;
        sessions.lock()->emplace(id, RunningConnection{{}, std::make_shared<SessionCore>(state)});
    }

    // Joins the columns an edit can change into one value, so that a single comparison covers the
    // fields and the details.
    std::string row(std::int64_t id) {
        return file.one(
            "SELECT name, host, port, nickname, tls, autoconnect, details FROM "
            "servers WHERE id=" +
            std::to_string(id));
    }
};

std::vector<std::int64_t> ids_of(const std::vector<SavedServer>& servers) {
    std::vector<std::int64_t> ids;
    for (const auto& server : servers) {
        ids.push_back(server.id);
    }
    return ids;
}

TEST_F(ServerCommandsTest, ListsLiveServersWithTheirNetworksAndArchivedOnesApart) {
    file.add_server(5, "Old", "me", "rfc1459", true);
    const auto live = list_servers(profile);
    ASSERT_TRUE(live) << live.error().message;
    // A bouncer and its networks come in one flat list in id order; the archived server 5 appears
    // only in the other list.
    EXPECT_EQ(ids_of(*live), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ((*live)[0].parent_id, std::nullopt);
    EXPECT_EQ((*live)[1].parent_id, 1);
    EXPECT_EQ((*live)[2].netid, "n3");
    const auto archived = list_archived_servers(profile);
    ASSERT_TRUE(archived) << archived.error().message;
    EXPECT_EQ(ids_of(*archived), std::vector<std::int64_t>{5});
}

TEST_F(ServerCommandsTest, UpdatesTheFieldsAndTheNormalisedDetails) {
    ServerDetails details;
    details.username = "  bob ";
    std::string fingerprint = "ab";
    // The string starts with one pair and the loop adds 31, which gives the 32 pairs of a SHA-256
    // fingerprint. It is written in lower case to show that saving turns it into upper case.
    for (int i = 1; i < 32; ++i) {
        fingerprint += ":ab";
    }
    details.trusted_certificates = {fingerprint};
    details.autojoin = {"#vorn"};
    run(4, SessionStatus::Connected);  // another server's connection does not matter
    // A session that is present but disconnected must not block the edit.
    run(1, SessionStatus::Disconnected);
    ASSERT_TRUE(update_server(1, edited, details, profile, sessions));
    // The list is in id order, so its first entry is the edited server 1.
    const auto saved = list_servers(profile).value().front();
    EXPECT_EQ(saved.name, "Home");
    EXPECT_EQ(saved.host, "irc.home.example");
    EXPECT_EQ(saved.port, 7000);
    EXPECT_TRUE(saved.autoconnect);
    EXPECT_EQ(saved.details.username, "bob");
    EXPECT_EQ(saved.details.autojoin, std::vector<std::string>{"#vorn"});
    ASSERT_EQ(saved.details.trusted_certificates.size(), 1u);
    EXPECT_EQ(saved.details.trusted_certificates[0].substr(0, 6), "AB:AB:");
}

TEST_F(ServerCommandsTest, RefusesWhileTheServerOrOneOfItsNetworksRuns) {
    const auto before = row(1);
    for (const auto status :
         {SessionStatus::Connecting, SessionStatus::Connected, SessionStatus::Reconnecting}) {
        sessions.lock()->clear();
        run(1, SessionStatus::Disconnected);
        // Server 3 is the second network of the bouncer, so a check that stopped at the first one
        // would let this edit through.
        run(3, status);
        const auto refused = update_server(1, edited, {}, profile, sessions);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  "Disconnect this server and its networks before editing it.");

        sessions.lock()->clear();
        // The second half of the round puts the same status on the bouncer itself, with no network
        // in the map.
        run(1, status);
        EXPECT_EQ(update_server(1, edited, {}, profile, sessions).error().message,
                  "Disconnect this server and its networks before editing it.");
    }
    // The row is unchanged after all six refused edits, two for each of the three statuses.
    EXPECT_EQ(row(1), before);
}

TEST_F(ServerCommandsTest, RefusesWhenTheSessionsLockIsBroken) {
    test::break_lock(sessions);
    EXPECT_EQ(update_server(1, edited, {}, profile, sessions).error().message,
              "Connections are unavailable.");
}

TEST_F(ServerCommandsTest, ChecksDetailsThenFieldsThenTheServer) {
    file.add_server(5, "Old", "me", "rfc1459", true);
    ServerDetails bad_details;
    bad_details.username = "has space";
    NewServer nameless = edited;
    nameless.name = " ";
    NewServer no_port = edited;
    no_port.port = 0;
    // Several rows break more than one rule, and the sentence shows which check comes first:
    // server 99 with bad details and a blank name gets the username sentence, and with good
    // details the name sentence. The last four have valid input but name a network, an archived
    // server and two ids that don't exist, which all read as not found.
    const struct {
        std::int64_t id;
        NewServer server;
        ServerDetails details;
        const char* sentence;
    } cases[] = {
        {99, nameless, bad_details, "Enter a username without spaces."},
        {99, nameless, {}, "Enter a valid server name."},
        {4, no_port, {}, "Enter a port between 1 and 65535."},
        {2, edited, {}, "Server not found."},
        {5, edited, {}, "Server not found."},
        {99, edited, {}, "Server not found."},
        {0, edited, {}, "Server not found."},
    };
    // The whole table is compared, so a write to the wrong server would show too.
    const auto before = file.rows("SELECT * FROM servers ORDER BY id");
    for (const auto& c : cases) {
        const auto refused = update_server(c.id, c.server, c.details, profile, sessions);
        ASSERT_FALSE(refused) << c.sentence;
        EXPECT_EQ(refused.error().message, c.sentence);
    }
    EXPECT_EQ(file.rows("SELECT * FROM servers ORDER BY id"), before);
}

TEST_F(ServerCommandsTest, AClientCertificateKeepsTls) {
    file.sql("UPDATE servers SET client_cert_path='/certs/me.pem' WHERE id=4;");
    const auto before = row(4);
    NewServer plain = edited;
    plain.tls = false;
    // The new username is valid on its own. It must still not be saved, because the fields it
    // comes with are refused.
    ServerDetails details;
    details.username = "changed";
    EXPECT_EQ(update_server(4, plain, details, profile, sessions).error().message,
              "Remove the client certificate before turning off TLS.");
    EXPECT_EQ(row(4), before);
}

TEST_F(ServerCommandsTest, AFailedDetailsWriteLeavesTheFieldsUnchangedToo) {
    const auto before = row(4);
    // The trigger aborts updates of the `details` column only, so the write of the fields succeeds
    // first and then has to be undone.
    file.sql(
        "CREATE TRIGGER refuse_details BEFORE UPDATE OF details ON servers BEGIN SELECT "
        "RAISE(ABORT, 'refused'); END;");
    const auto failed = update_server(4, edited, {}, profile, sessions);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Could not access the local database");
    EXPECT_EQ(row(4), before);
    file.sql("DROP TRIGGER refuse_details;");
    // The same edit passes once the trigger is gone, so the failed attempt left no open
    // transaction in the way.
    EXPECT_TRUE(update_server(4, edited, {}, profile, sessions));
}

TEST_F(ServerCommandsTest, DeletesOnlyArchivedServersWithTheirHistory) {
    file.add_server(5, "Old", "me", "rfc1459", true);
    // Network 6 belongs to the archived server 5 and is marked as removed. Deleting server 5 has
    // to take this row and its line along.
    add_network(6, 5, "n6");
    file.sql("UPDATE servers SET removed=1 WHERE id=6;");
    file.add_line(5, "#old", "bob", "hi", kTestNowSeconds);
    file.add_line(6, "#net", "bob", "hi", kTestNowSeconds);
    file.add_line(4, "#kept", "bob", "hi", kTestNowSeconds);

    // Confirmation is checked before the id, so even an unknown server gets this sentence first.
    EXPECT_EQ(delete_archived_server(99, false, profile).error().message,
              "Confirm before deleting this server's history.");
    EXPECT_EQ(delete_archived_server(4, true, profile).error().message, "Server not found.");
    EXPECT_EQ(delete_archived_server(99, true, profile).error().message, "Server not found.");
    ASSERT_TRUE(delete_archived_server(5, true, profile));
    EXPECT_EQ(file.rows("SELECT id FROM servers ORDER BY id"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    // Of the three lines only the one of server 4 is left; those of servers 5 and 6 went with
    // their rows.
    EXPECT_EQ(file.rows("SELECT server_id FROM messages"), std::vector<std::string>{"4"});
}

TEST_F(ServerCommandsTest, CountsRemovedServersWhoseSecretsWait) {
    EXPECT_EQ(pending_credential_cleanup(profile).value(), 0u);
    // The second column marks whether secrets still wait: servers 7 and 9 count, server 8 with 0
    // doesn't, which makes 2.
    file.sql("INSERT INTO removed_servers VALUES (7, 1), (8, 0), (9, 1);");
    EXPECT_EQ(pending_credential_cleanup(profile).value(), 2u);
}

TEST_F(ServerCommandsTest, SwitchesAutomaticConnectionOfLiveNetworksOnly) {
    ASSERT_TRUE(set_network_connect(2, true, profile));
    EXPECT_EQ(file.one("SELECT autoconnect FROM servers WHERE id=2"), "1");
    ASSERT_TRUE(set_network_connect(2, false, profile));
    EXPECT_EQ(file.one("SELECT autoconnect FROM servers WHERE id=2"), "0");
    file.sql("UPDATE servers SET removed=1 WHERE id=3;");
    // Server 1 is a bouncer, 3 a network just marked as removed and 4 a plain server; the other
    // ids don't exist. All get the same sentence.
    for (const std::int64_t id : {1, 3, 4, 99, 0, -2}) {
        EXPECT_EQ(set_network_connect(id, true, profile).error().message, "Network not found.")
            << id;
    }
    // The refused call on the bouncer must not have switched its own automatic connection on.
    EXPECT_EQ(file.one("SELECT autoconnect FROM servers WHERE id=1"), "0");
}

TEST_F(ServerCommandsTest, ABrokenDatabaseLockMakesTheProfileUnavailable) {
    file.break_lock();
    EXPECT_EQ(list_servers(profile).error().message, "The local profile is unavailable.");
    // The sessions lock is intact here, so the edit gets past it and fails at its first store
    // call, the reading of the networks.
    EXPECT_EQ(update_server(1, edited, {}, profile, sessions).error().message,
              "The local profile is unavailable.");
}

}  // namespace
}  // namespace vorn
