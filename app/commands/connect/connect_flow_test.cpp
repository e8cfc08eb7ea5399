/*
 * Tests the sign-in checks on their own, then the whole connect flow against a test profile, an
 * in-memory credential store and a local port. A flow test inserts rows with `add_server`, runs
 * the coroutine to its end through `connect` and compares the message. The accounts the store was
 * asked for and the content of `Sessions` then show how far the flow got.
 */
#include "app/commands/connect/connect_flow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/connect/sign_in_choices.hpp"
#include "app/commands/events/subscriptions.hpp"
#include "app/shell/credentials/secret_values.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/silent_port.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

TEST(SignInChoices, AreCheckedInTheirFixedOrder) {
    struct Case {
        SignInChoices choices;
        bool tls;
        // `std::nullopt` means the choices are accepted.
        std::optional<std::string_view> refusal;
    };
    const SignInChoices none;
    // Several cases break two rules at once, and the expected text shows which is checked first.
    // Without TLS, saved SASL plus a certificate gets the TLS message, while typed SASL plus a
    // certificate gets the either-or message, because typed SASL is not checked for TLS at this
    // point.
    const std::vector<Case> cases = {
        {none, false, std::nullopt},
        {{.typed_server_password = true, .saved_server_password = true},
         false,
         "Choose either a saved server password or one for this connection."},
        {{.saved_server_password = true},
         false,
         "A server password requires a secure TLS connection."},
        {{.typed_server_password = true}, true, std::nullopt},
        {{.typed_sasl = true, .saved_sasl = true},
         false,
         "Choose either saved credentials or a password for this connection."},
        {{.saved_sasl = true, .client_certificate = true},
         false,
         "SASL PLAIN requires a secure TLS connection."},
        {{.saved_sasl = true, .client_certificate = true},
         true,
         "Choose either SASL PLAIN or a client certificate."},
        {{.typed_sasl = true, .client_certificate = true},
         false,
         "Choose either SASL PLAIN or a client certificate."},
        {{.client_certificate = true}, false, "SASL EXTERNAL requires a secure TLS connection."},
        {{.client_certificate = true}, true, std::nullopt},
        // Refused later, by the session start.
        {{.typed_sasl = true}, false, std::nullopt},
    };
    for (const Case& one : cases) {
        // The expected refusal is printed on a mismatch, since the loop alone would not tell which
        // case failed.
        EXPECT_EQ(check_sign_in_choices(one.choices, one.tls), one.refusal)
            << one.refusal.value_or("none");
    }
}

// A credential store in memory that notes every account asked for, and may
// run something while a read is under way.
class RecordingStore : public CredentialStore {
public:
    // The account is noted before the lookup, so a missing secret counts as asked for too. The
    // hook is copied out and run between the two locked sections: `std::mutex` is not recursive,
    // and an action that used this store would otherwise lock it twice.
    Result<SecretBuffer, CredentialError> get(std::string_view, std::string_view account) override {
        std::function<void()> during;
        {
            std::lock_guard lock(m_mutex);
            m_asked.emplace_back(account);
            during = m_during_read;
        }
        if (during) {
            during();
        }
        std::lock_guard lock(m_mutex);
        auto value = m_values.find(std::string(account));
        if (value == m_values.end()) {
            return fail(CredentialError::NotFound);
        }
        // A clone is returned so that the stored secret can be read again by a later connect.
        return value->second.clone();
    }
    // The first argument is ignored here and in `get`, so entries are told apart by account alone.
    Result<void, CredentialError> set(std::string_view, std::string_view account,
                                      std::string_view value) override {
        std::lock_guard lock(m_mutex);
        m_values.insert_or_assign(std::string(account), SecretBuffer(value));
        return {};
    }
    Result<void, CredentialError> remove(std::string_view, std::string_view) override {
        return fail(CredentialError::NotFound);
    }

    void during_read(std::function<void()> action) {
        std::lock_guard lock(m_mutex);
        m_during_read = std::move(action);
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    // Guards all the members below, since reads run on the runtime's blocking pool and not on the
    // thread of the test.
    std::mutex m_mutex;
    std::map<std::string, SecretBuffer> m_values;
    std::vector<std::string> m_asked;
    std::function<void()> m_during_read;
};

class ConnectFlowTest : public ::testing::Test {
protected:
    ConnectFlowTest() : profile(test::command_profile(file.handle())) {}

    ~ConnectFlowTest() override {
        // Ends every connection a test started before the runtime goes.
        auto running = sessions.lock();
        for (auto& [id, connection] : *running) {
            stop_connection(connection.handle);
        }
        running->clear();
    }

    // A server on the silent port, with or without TLS.
    void add_server(std::int64_t id, bool tls, const std::string& details = "{}",
                    const std::string& extra_columns = "", const std::string& extra_values = "") {
        // The extra columns and values are appended as they stand, so each must begin with a comma
        // and both must list the same number of items, as in ", parent_id, netid" with ", 2, 'n'".
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, "
            "casemapping, details" +
            extra_columns + ") VALUES (" + std::to_string(id) + ", 'net', '127.0.0.1', " +
            std::to_string(silent.port()) + ", " + "'me', " + (tls ? "1" : "0") +
            ", 0, 'rfc1459', " + test::sql_text(details) + extra_values + ");");
    }

    // Calls `connect_with_sign_in` and not the command, because the command would bring in the
    // system's credential store instead of the recording one.
    Result<void> connect(SignInRequest request) {
        return test::run_to_end(
            runtime.command_strand(),
            connect_with_sign_in(ConnectStates{profile, sessions, runtime, store},
                                 std::move(request)));
    }

    static SignInRequest request(std::int64_t id) {
        SignInRequest request;
        request.server_id = id;
        return request;
    }

    test::SilentPort silent;
    TestProfile file;
    // Must stay below `file`: members are initialised in the order of declaration, and the
    // constructor builds this one from the handle of `file`.
    Profile profile;
    Runtime runtime{RuntimeOptions{2, 2}};
    Sessions sessions{kSessionsLockPoisoned};
    RecordingStore store;
};

TEST_F(ConnectFlowTest, RefusesWrongChoicesBeforeTouchingTheStore) {
    add_server(1, false);
    SignInRequest both = request(1);
    both.use_saved_server_password = true;
    both.server_password.emplace(PasswordInput{SecretBuffer("pw")});
    EXPECT_EQ(connect(std::move(both)).error().message,
              "Choose either a saved server password or one for this connection.");
    SignInRequest saved = request(1);
    saved.use_saved_server_password = true;
    EXPECT_EQ(connect(std::move(saved)).error().message,
              "A server password requires a secure TLS connection.");
    // An empty list shows that both refusals came before any read, not merely that a read failed.
    EXPECT_TRUE(store.asked().empty());
    EXPECT_TRUE(sessions.lock()->empty());
}

TEST_F(ConnectFlowTest, RefusesARunningServerBeforeReadingAnySecret) {
    add_server(1, true);
    // A server waiting to reconnect counts as running, although it has no live connection at that
    // moment.
    sessions.lock()->emplace(1, test::running_connection(SessionStatus::Reconnecting));
    SignInRequest saved = request(1);
    saved.use_saved_sasl = true;
    saved.use_saved_server_password = true;
    EXPECT_EQ(connect(std::move(saved)).error().message,
              "This server is already connecting or connected.");
    EXPECT_TRUE(store.asked().empty());
}

TEST_F(ConnectFlowTest, NamesMissingRecordsAndSecrets) {
    add_server(1, true);
    // Network 3 names server 2 as its parent, and no such row was added.
    add_server(3, true, "{}", ", parent_id, netid", ", 2, 'n'");
    EXPECT_EQ(connect(request(9)).error().message, "Server not found.");
    EXPECT_EQ(connect(request(3)).error().message, "This network's bouncer no longer exists.");

    SignInRequest certificate = request(1);
    certificate.use_saved_server_password = true;
    certificate.use_client_certificate = true;
    (void)store.set("", "server:1:pass", encode_server_password_secret("pw").view());
    EXPECT_EQ(connect(std::move(certificate)).error().message,
              "Save a client certificate for this server first.");
    // Exactly one account: the server password was read first, and the flow ended at the
    // certificate before it could ask for anything more.
    EXPECT_EQ(store.asked(), std::vector<std::string>{"server:1:pass"});

    // Nothing is stored under a SASL account, and for a secret the user chose `NotFound` is an
    // error, unlike for the NickServ password.
    SignInRequest sasl = request(1);
    sasl.use_saved_sasl = true;
    EXPECT_EQ(connect(std::move(sasl)).error().message,
              "No saved credentials were found for this server.");
}

TEST_F(ConnectFlowTest, ASavedNickServPasswordNeedsTls) {
    add_server(1, false);
    (void)store.set("", "server:1:nickserv",
                    encode_prefixed_secret("vorn-nickserv-1", "pw").view());
    // The request chooses no sign-in at all, so the flow looks for a NickServ password by itself.
    // It finds one and stops, since the row has TLS off.
    EXPECT_EQ(connect(request(1)).error().message,
              "The saved NickServ password is sent only over TLS. Turn on TLS for this server.");
    EXPECT_TRUE(sessions.lock()->empty());
}

TEST_F(ConnectFlowTest, AProxyUsernameNeedsItsReadablePassword) {
    add_server(1, false,
               R"({"proxy": {"kind": "socks5", "host": "127.0.0.1", "port": 1080,
                   "username": "user"}})");
    // With nothing stored, the read gives `NotFound` and the refusal asks for the password. Once
    // an undecodable value is stored below, the read itself fails and its reason is filled into
    // the proxy message.
    EXPECT_EQ(connect(request(1)).error().message,
              "Save the proxy password for this username, or clear the username.");
    (void)store.set("", "server:1:proxy", "damaged");
    EXPECT_EQ(connect(request(1)).error().message,
              "The saved proxy password could not be read. The saved credentials are invalid. "
              "Enter them again.");
}

TEST_F(ConnectFlowTest, AnEditWhileASecretIsReadEndsTheConnect) {
    add_server(1, true);
    (void)store.set("", "server:1:pass", encode_server_password_secret("pw").view());
    // The hook runs during the password read, after the rows were copied and before they are
    // compared. The read succeeds, but the nickname is now 'other' where the copy has 'me'.
    store.during_read([this] { file.sql("UPDATE servers SET nickname='other' WHERE id=1;"); });
    SignInRequest saved = request(1);
    saved.use_saved_server_password = true;
    EXPECT_EQ(connect(std::move(saved)).error().message,
              "The server's settings changed. Connect again.");
    EXPECT_TRUE(sessions.lock()->empty());
}

TEST_F(ConnectFlowTest, StartsTheConnectionOnceAndRecordsItInSessions) {
    add_server(1, false);
    SignInRequest typed = request(1);
    // Typed SASL without TLS passes the early checks, as the last case of the table shows, and is
    // refused only when the connection is to be started. `Sessions` must still be empty then.
    typed.auth.emplace(SaslInput{SecretBuffer("me"), SecretBuffer("pw")});
    EXPECT_EQ(connect(std::move(typed)).error().message,
              "SASL PLAIN requires a secure TLS connection.");
    EXPECT_TRUE(sessions.lock()->empty());

    ASSERT_TRUE(connect(request(1)));
    Views views(kViewsLockPoisoned);
    // Subscribing succeeds only if the connect left a usable entry, and the snapshot's nickname
    // ties that entry to the saved row.
    auto subscribed = subscribe_server(1, sessions, views);
    ASSERT_TRUE(subscribed && subscribed->has_value());
    EXPECT_EQ((*subscribed)->snapshot.state.nickname, "me");
    // The entry from the first connect is still active, so the same request is now refused.
    EXPECT_EQ(connect(request(1)).error().message,
              "This server is already connecting or connected.");
}

}  // namespace
}  // namespace vorn
