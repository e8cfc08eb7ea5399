// Connects with the saved sign-in choices, through the dispatcher, with the
// secrets saved in the Secret Service of the test's private session.
#include "app/commands/connect/saved_sign_in_connect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/session/supervision/connection_start.hpp"
#include "tests/support/settings_command_test_support.hpp"
#include "tests/support/silent_port.hpp"

namespace vorn {
namespace {

TEST(SavedSignInChoices, FollowWhatIsSavedAndNeverGoOutWithoutTls) {
    struct Case {
        bool tls, certificate, sasl, password;
        SignInChoices expected;
        bool refused;
    };
    // The rows give the inputs in parameter order, the expected choices and whether a refusal is
    // due. The second has a certificate and a saved login and expects the certificate alone. The
    // fifth has a certificate without TLS and expects empty choices, not a refusal.
    const Case cases[] = {
        {true, false, false, false, {}, false},
        {true, true, true, false, {.client_certificate = true}, false},
        {true, false, true, true, {.saved_sasl = true, .saved_server_password = true}, false},
        {true,
         true,
         false,
         true,
         {.saved_server_password = true, .client_certificate = true},
         false},
        {false, true, false, false, {}, false},
        {false, false, true, false, {}, true},
        {false, false, false, true, {}, true},
    };
    for (const Case& one : cases) {
        auto choices = saved_sign_in_choices(one.tls, one.certificate, one.sasl, one.password);
        // Stops the test on a mismatch, so the lines after the branch read a value only for rows
        // that were not refused.
        ASSERT_EQ(!choices, one.refused);
        if (!choices) {
            EXPECT_EQ(choices.error().message,
                      "Saved sign-in details are sent only over TLS. Turn on TLS for this "
                      "server or connect manually.");
            continue;
        }
        EXPECT_EQ(choices->client_certificate, one.expected.client_certificate);
        EXPECT_EQ(choices->saved_sasl, one.expected.saved_sasl);
        EXPECT_EQ(choices->saved_server_password, one.expected.saved_server_password);
        // Typed secrets come from a user, so choices made from saved ones must leave both flags
        // false.
        EXPECT_FALSE(choices->typed_sasl || choices->typed_server_password);
    }
}

class SavedSignInConnect : public test::OpenSettingsDispatchTest {
protected:
    // Connections a test has started are told to stop before the map is emptied, since clearing it
    // does not call `stop_connection`. This body runs before the members and the base are
    // destroyed, so `quiet` is still there.
    ~SavedSignInConnect() override {
        auto running = states.sessions.lock();
        for (auto& [id, connection] : *running) {
            stop_connection(connection.handle);
        }
        running->clear();
    }

    // Writes the row with plain SQL, past the save commands, and points each server at the port of
    // `quiet`. `parent` and `netid` are pasted in as SQL, so a text has to bring its own quotes,
    // as in "'n5'".
    void add(std::int64_t id, bool tls, bool autoconnect, const std::string& parent = "NULL",
             const std::string& netid = "NULL", bool removed = false) {
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
            "details, parent_id, netid, removed) VALUES (" +
            std::to_string(id) + ", 'net', '127.0.0.1', " + std::to_string(quiet.port()) +
            ", 'me', " + (tls ? "1" : "0") + ", " + (autoconnect ? "1" : "0") +
            ", 'rfc1459', '{}', " + parent + ", " + netid + ", " + (removed ? "1" : "0") + ");");
    }

    // A failed assertion leaves only this helper, and the calling test goes on. `id` is text
    // because it is pasted into the JSON.
    void save_sasl(const std::string& id) {
        ASSERT_EQ(call("save_sasl_credentials",
                       R"({"id": )" + id + R"(, "auth": {"username": "u", "password": "p"}})"),
                  "null");
    }

    // True as soon as an entry exists, which does not mean that the server has answered.
    bool running(std::int64_t id) { return states.sessions.lock()->count(id) == 1; }

    test::SilentPort quiet;
};

TEST_F(SavedSignInConnect, AutoconnectStartsFlaggedTopLevelServersOnce) {
    // Server 1 has no TLS and nothing saved, 2 loses its TLS after a login was saved, 3 lacks the
    // flag, 4 has TLS and a saved server password, and 5 is a flagged network of 4.
    add(1, false, true);
    add(2, true, true);
    add(3, false, false);
    add(4, true, true);
    add(5, false, true, "4", "'n5'");
    // Saved while the server had TLS, which was then turned off.
    save_sasl("2");
    file.sql("UPDATE servers SET tls = 0 WHERE id = 2;");
    ASSERT_EQ(call("save_server_password", R"({"id": 4, "input": {"password": "pw"}})"), "null");
    // The refusal of 2 comes between two successes and does not stop 4 from starting. Servers 3
    // and 5 are missing from the list because a server passed over gives no outcome.
    EXPECT_EQ(
        call("autoconnect"),
        R"([{"id":1,"error":null},{"id":2,"error":"Saved sign-in details are sent only )"
        R"(over TLS. Turn on TLS for this server or connect manually."},{"id":4,"error":null}])");
    EXPECT_TRUE(running(1));
    EXPECT_FALSE(running(2));
    EXPECT_FALSE(running(3));
    EXPECT_TRUE(running(4));
    EXPECT_FALSE(running(5));
    EXPECT_TRUE(states.launched.load());
    // The flag is set by now, so this call returns before it reads the servers. A second run would
    // report 1 and 4 as already connecting.
    EXPECT_EQ(call("autoconnect"), "[]");
}

TEST_F(SavedSignInConnect, AServerAlreadyRunningGetsItsOwnOutcome) {
    add(1, false, true);
    add(2, false, true);
    // Started by hand first, so that autoconnect finds an entry for 1 in the map.
    EXPECT_EQ(call("connect_server",
                   R"({"id": 1, "auth": null, "useSaved": false, "serverPassword": null,
                       "useSavedServerPassword": false, "useClientCertificate": false})"),
              "null");
    // The clash is an error of 1 alone, and 2 is still started after it.
    EXPECT_EQ(call("autoconnect"),
              R"([{"id":1,"error":"This server is already connecting or connected."},)"
              R"({"id":2,"error":null}])");
}

TEST_F(SavedSignInConnect, ConnectNetworkTakesOnlyNetworksOfALiveBouncer) {
    // Server 1 is a live bouncer with the network 2, and 3 is a removed one with the network 4.
    add(1, true, false);
    add(2, true, false, "1", "'n2'");
    add(3, true, false, "NULL", "NULL", true);
    add(4, true, false, "3", "'n4'");
    // Server 1 exists but has no parent, while 9 has no row at all, so the two are refused with
    // different texts.
    EXPECT_EQ(call("connect_network", R"({"id": 1})"), "error: This is not a bouncer network.");
    EXPECT_EQ(call("connect_network", R"({"id": 9})"), "error: Server not found.");
    // The row of 4 is not removed itself; its parent 3 is, and that is enough for the refusal.
    EXPECT_EQ(call("connect_network", R"({"id": 4})"),
              "error: This network's bouncer no longer exists.");
    // The bouncer's saved login is the one looked up; a network connects
    // under its own id.
    save_sasl("1");
    EXPECT_EQ(call("connect_network", R"({"id": 2})"), "null");
    EXPECT_TRUE(running(2));
    // Starting the network does not start its bouncer along with it.
    EXPECT_FALSE(running(1));
}

class SavedSignInWaitingProfile : public test::WaitingSettingsDispatchTest {};

TEST_F(SavedSignInWaitingProfile, AFailedFirstAutoconnectIsNotRepeated) {
    EXPECT_EQ(call("autoconnect"), "error: The local profile needs an upgrade.");
    // The flag was swapped before the profile was opened, so the failed call has used up the only
    // run and the answer is an empty list, not the same error again.
    EXPECT_EQ(call("autoconnect"), "[]");
}

}  // namespace
}  // namespace vorn
