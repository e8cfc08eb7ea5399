// The saved-secret commands through the dispatcher, over a real profile and
// the Secret Service of the test's private session.
#include "app/commands/settings/secret_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/settings_command_test_support.hpp"

namespace vorn {
namespace {

using test::OpenSettingsDispatchTest;

// Both parts go into the JSON unquoted and unescaped. An id of "null" or "-1" becomes a JSON null
// or number, and a password must already be written as JSON: the C++ text "line\\nfeed" reaches
// the command as a real line feed.
std::string password_body(const std::string& id, const std::string& password) {
    return R"({"id": )" + id + R"(, "input": {"password": ")" + password + R"("}})";
}

// Pastes its parts in unescaped, like password_body, but under the key "auth", which is the one
// the SASL route reads.
std::string sasl_body(const std::string& id, const std::string& username,
                      const std::string& password) {
    return R"({"id": )" + id + R"(, "auth": {"username": ")" + username + R"(", "password": ")" +
           password + R"("}})";
}

std::string repeated(std::string_view text, int times) {
    std::string joined;
    for (int i = 0; i < times; ++i) {
        joined += text;
    }
    return joined;
}

// Writes the flag as a bare JSON true or false. The id is pasted as it is, so "null" addresses the
// global proxy.
std::string delete_body(const std::string& id, bool confirmed) {
    return R"({"id": )" + id + R"(, "confirmed": )" + (confirmed ? "true" : "false") + "}";
}

// The same text answers a refused input and a stored entry that cannot be read, so tests of both
// share it.
constexpr const char* kInvalidSecret =
    "error: The saved credentials are invalid. Enter them again.";
// Compared as a whole string, so it also pins the order of the reply's fields.
constexpr const char* kNothingSaved =
    R"({"sasl":false,"serverPassword":false,"clientCertificate":false})";

// Gives every test four rows: 1 accepts sign-in secrets, 2 has no TLS, 3 is a network under
// bouncer 1 with its own TLS flag off, and 4 is a server the commands must not find. Rows 2 and 3
// are written in SQL to set the flag and the parent directly.
class SecretCommandsTest : public OpenSettingsDispatchTest {
protected:
    SecretCommandsTest() {
        file.add_server(1, "Secure");
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect) "
            "VALUES (2, 'Plain', 'irc.example', 6667, 'me', 0, 0);"
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, parent_id, "
            "netid) VALUES (3, 'net', 'irc.example', 6697, 'me', 0, 0, 1, 'n3');");
        file.add_server(4, "Gone", "me", "rfc1459", true);
    }
};

TEST_F(SecretCommandsTest, SavesEachSecretAndReportsTheSignInChoices) {
    // Taken before any save, so that the later change in the reply can only come from the saves.
    EXPECT_EQ(call("saved_sign_in", R"({"id": 1})"), kNothingSaved);

    EXPECT_EQ(call("save_server_password", password_body("1", "hunter2")), "null");
    EXPECT_EQ(call("save_sasl_credentials", sasl_body("1", "alice", "s3cret")), "null");
    EXPECT_EQ(call("save_nickserv_password", password_body("1", "nick-pass")), "null");
    EXPECT_EQ(call("save_proxy_password", password_body("1", "proxy-pass")), "null");
    EXPECT_EQ(call("save_proxy_password", password_body("null", "global-pass")), "null");
    // Shows the naming of the entries: the server's id and the kind of secret, or plain "proxy"
    // for the global password saved with a null id.
    for (const auto* account :
         {"server:1:pass", "server:1:sasl", "server:1:nickserv", "server:1:proxy", "proxy"}) {
        EXPECT_TRUE(entry(account)) << account;
    }

    const auto both = R"({"sasl":true,"serverPassword":true,"clientCertificate":false})";
    EXPECT_EQ(call("saved_sign_in", R"({"id": 1})"), both);
    // A network signs in through its bouncer, whatever is filed under its own
    // id.
    EXPECT_EQ(call("save_proxy_password", password_body("3", "net-proxy")), "null");
    // Row 3 has its own TLS flag off and still reports both secrets, so for this reply the
    // bouncer's flag counts as well as its entries.
    EXPECT_EQ(call("saved_sign_in", R"({"id": 3})"), both);

    // A client certificate replaces SASL among the choices.
    file.sql("UPDATE servers SET client_cert_path = '/certs/me.pem' WHERE id = 1;");
    EXPECT_EQ(call("saved_sign_in", R"({"id": 1})"),
              R"({"sasl":false,"serverPassword":true,"clientCertificate":true})");

    // Saving again keeps only the second secret.
    const auto first = entry("server:1:pass");
    // The comparison is between the stored entries before and after, so it shows that the entry
    // was replaced without relying on how a password is encoded in it.
    EXPECT_EQ(call("save_server_password", password_body("1", "second")), "null");
    EXPECT_NE(entry("server:1:pass"), first);
}

TEST_F(SecretCommandsTest, SignInSecretsNeedTls) {
    // Server 2 has TLS off. Each kind of sign-in secret has its own refusal text, so all three are
    // checked.
    EXPECT_EQ(call("save_server_password", password_body("2", "hunter2")),
              "error: A server password requires a secure TLS connection.");
    EXPECT_EQ(call("save_sasl_credentials", sasl_body("2", "alice", "s3cret")),
              "error: SASL PLAIN requires a secure TLS connection.");
    EXPECT_EQ(call("save_nickserv_password", password_body("2", "nick-pass")),
              "error: A NickServ password is sent only over a secure TLS connection.");
    // A network's own flag counts, not its bouncer's.
    EXPECT_EQ(call("save_server_password", password_body("3", "hunter2")),
              "error: A server password requires a secure TLS connection.");
    // A refusal must come before anything is written, so none of these accounts may exist.
    for (const auto* account :
         {"server:2:pass", "server:2:sasl", "server:2:nickserv", "server:3:pass"}) {
        EXPECT_FALSE(entry(account)) << account;
    }
    // The TLS rule covers sign-in secrets only, and the same plain server accepts a proxy
    // password.
    EXPECT_EQ(call("save_proxy_password", password_body("2", "proxy-pass")), "null");

    // Without TLS nothing is reported, even what is filed.
    ASSERT_TRUE(test::secret_tool_store(states.profile.service_name, "server:2:sasl", "x"));
    // The entry above was stored past the command, which would have refused it. With a certificate
    // set as well, all three fields could have something to report, and they still come back
    // false.
    file.sql("UPDATE servers SET client_cert_path = '/certs/me.pem' WHERE id = 2;");
    EXPECT_EQ(call("saved_sign_in", R"({"id": 2})"), kNothingSaved);
}

TEST_F(SecretCommandsTest, RefusesSecretsThatBreakTheirRule) {
    struct Case {
        const char* command;
        std::string body;
        const char* answer;
    };
    // Limits are tested in pairs on either side: 400 and 401 bytes for NickServ, 504 and 505 for
    // the server password, 255 and 256 for the proxy. The accepted value shows that the refusal
    // next to it is due to the length alone. All cases use server 1 or the global proxy, so the
    // look-up and the TLS rule never interfere.
    const std::vector<Case> cases{
        {"save_nickserv_password", password_body("1", std::string(400, 'n')), "null"},
        {"save_nickserv_password", password_body("1", std::string(401, 'n')),
         "error: The NickServ password is too long."},
        // Counted in UTF-8 bytes: 200 two-byte letters fit, 201 do not.
        {"save_nickserv_password", password_body("1", repeated("\u00e9", 200)), "null"},
        {"save_nickserv_password", password_body("1", repeated("\u00e9", 201)),
         "error: The NickServ password is too long."},
        {"save_nickserv_password", password_body("1", "line\\nfeed"), kInvalidSecret},
        {"save_server_password", password_body("1", std::string(504, 'p')), "null"},
        {"save_server_password", password_body("1", std::string(505, 'p')), kInvalidSecret},
        {"save_server_password", password_body("1", "line\\nfeed"), kInvalidSecret},
        {"save_sasl_credentials", sasl_body("1", "", "s3cret"), kInvalidSecret},
        {"save_sasl_credentials", sasl_body("1", "alice", ""), kInvalidSecret},
        {"save_sasl_credentials", sasl_body("1", "alice", std::string(4092, 's')), kInvalidSecret},
        {"save_proxy_password", password_body("1", std::string(255, 'x')), "null"},
        {"save_proxy_password", password_body("1", std::string(256, 'x')),
         "error: Enter a proxy password of at most 255 bytes."},
        {"save_proxy_password", password_body("null", ""),
         "error: Enter a proxy password of at most 255 bytes."},
    };
    // The cases share one profile and run in order. An accepted value stays filed while the next
    // is refused, which does not affect the answers compared here.
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.command, c.body), c.answer) << c.command << " " << c.body.size();
    }
    // Every SASL case above was refused, so this account must not exist. The other kinds each had
    // an accepted value and cannot be checked this way.
    EXPECT_FALSE(entry("server:1:sasl"));
}

TEST_F(SecretCommandsTest, DeletesOnlyWhenConfirmed) {
    EXPECT_EQ(call("save_server_password", password_body("1", "hunter2")), "null");
    EXPECT_EQ(call("save_proxy_password", password_body("null", "global")), "null");

    // Server 99 does not exist, yet the answer is about the confirmation, which shows that it is
    // checked before the look-up.
    EXPECT_EQ(call("delete_server_password", delete_body("99", false)),
              "error: Confirm before removing the saved server password.");
    EXPECT_EQ(call("delete_sasl_credentials", delete_body("1", false)),
              "error: Confirm before removing saved credentials.");
    EXPECT_EQ(call("delete_nickserv_password", delete_body("1", false)),
              "error: Confirm before removing the saved NickServ password.");
    EXPECT_EQ(call("delete_proxy_password", delete_body("null", false)),
              "error: Confirm before removing the saved proxy password.");
    // The server password was saved before the unconfirmed requests and must have survived them.
    EXPECT_TRUE(entry("server:1:pass"));

    // The same request as before, now confirmed and for a server that exists, removes the entry.
    EXPECT_EQ(call("delete_server_password", delete_body("1", true)), "null");
    EXPECT_FALSE(entry("server:1:pass"));
    // A null id with confirmation removes the global entry, which is filed under an account of its
    // own.
    EXPECT_EQ(call("delete_proxy_password", delete_body("null", true)), "null");
    EXPECT_FALSE(entry("proxy"));
    // Nothing saved is nothing to delete.
    for (const auto* command : {"delete_server_password", "delete_sasl_credentials",
                                "delete_nickserv_password", "delete_proxy_password"}) {
        // By now server 1 has none of the four secrets, its password having gone above, so each
        // command succeeds with nothing to remove.
        EXPECT_EQ(call(command, delete_body("1", true)), "null") << command;
        // A missing entry is fine but a missing server is not: even a confirmed deletion needs a
        // server that can be found.
        EXPECT_EQ(call(command, delete_body("0", true)), "error: Server not found.") << command;
        EXPECT_EQ(call(command, delete_body("4", true)), "error: Server not found.") << command;
    }
}

TEST_F(SecretCommandsTest, LooksTheServerUp) {
    // Zero, a negative number, the removed server and an id never used must all get the same
    // answer, so the caller cannot tell them apart.
    for (const auto* id : {"0", "-1", "4", "99"}) {
        EXPECT_EQ(call("saved_sign_in", std::string(R"({"id": )") + id + "}"),
                  "error: Server not found.")
            << id;
        // "x" is an acceptable password, so the look-up alone can cause the refusal.
        EXPECT_EQ(call("save_server_password", password_body(id, "x")), "error: Server not found.")
            << id;
        EXPECT_EQ(call("save_proxy_password", password_body(id, "x")), "error: Server not found.")
            << id;
    }
    // Removes the bouncer of network 3. The next statement states again that row 3 is live and
    // belongs to server 1, so that the missing bouncer is the one thing wrong and its own error
    // text appears in place of "Server not found."
    file.sql("UPDATE servers SET removed = 1 WHERE id = 1;");
    file.sql("UPDATE servers SET removed = 0, parent_id = 1 WHERE id = 3;");
    EXPECT_EQ(call("saved_sign_in", R"({"id": 3})"),
              "error: This network's bouncer no longer exists.");
    // The id is a JSON string where a number is needed, so the call fails while its arguments are
    // read. Searching backwards from position 0 can match only at the start, which pins the prefix
    // and leaves the parser's own wording open.
    EXPECT_EQ(call("save_server_password", R"({"id": "1", "input": {"password": "x"}})")
                  .rfind("error: invalid args `id` for command `save_server_password`: ", 0),
              0u);
}

TEST_F(SecretCommandsTest, ADamagedEntryIsReportedAsInvalid) {
    // Saves one good secret first, so the reply below shows that a single damaged entry fails the
    // whole report instead of leaving the readable password in it.
    EXPECT_EQ(call("save_server_password", password_body("1", "hunter2")), "null");
    // Writes to the store directly, since a save through the command would produce a well-formed
    // entry.
    ASSERT_TRUE(test::secret_tool_store(states.profile.service_name, "server:1:sasl", "damaged"));
    EXPECT_EQ(call("saved_sign_in", R"({"id": 1})"), kInvalidSecret);
}

TEST_F(SecretCommandsTest, ABrokenCredentialLockRefusesEverySave) {
    // From here on a save cannot take the lock it needs for its check and write, and it must give
    // up.
    test::break_lock(*states.profile.credential_lock);
    // Both the saves for a server and the global one go through the lock, so each is tried once.
    EXPECT_EQ(call("save_server_password", password_body("1", "hunter2")),
              "error: The system credential store is unavailable.");
    EXPECT_EQ(call("save_proxy_password", password_body("null", "global")),
              "error: The system credential store is unavailable.");
    // The failed save must not have reached the store.
    EXPECT_FALSE(entry("server:1:pass"));
    // Reads and deletions take no lock.
    EXPECT_EQ(call("saved_sign_in", R"({"id": 1})"), kNothingSaved);
    // Nothing is filed under this account, so the deletion succeeds on an empty entry, but it gets
    // as far as the store without the lock.
    EXPECT_EQ(call("delete_server_password", delete_body("1", true)), "null");
}

using WaitingSecretCommandsTest = test::WaitingSettingsDispatchTest;

// Runs on a profile that still waits for its upgrade, so any command that has to open it fails.
TEST_F(WaitingSecretCommandsTest, OnlyTheGlobalProxyDeletionSkipsTheProfile) {
    // With a null id there is no server to look up, and delete_context accepts a database that
    // does not open, so the deletion goes through.
    EXPECT_EQ(call("delete_proxy_password", delete_body("null", true)), "null");
    // Also a null id, but a save needs the open database and so fails where the deletion
    // succeeded.
    EXPECT_EQ(call("save_proxy_password", password_body("null", "global")),
              "error: The local profile needs an upgrade.");
    EXPECT_EQ(call("saved_sign_in", R"({"id": 1})"), "error: The local profile needs an upgrade.");
    // A deletion that names a server must look it up in the profile first and fails there.
    EXPECT_EQ(call("delete_sasl_credentials", delete_body("1", true)),
              "error: The local profile needs an upgrade.");
}

}  // namespace
}  // namespace vorn
