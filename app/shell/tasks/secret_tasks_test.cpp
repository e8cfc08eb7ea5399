// The blocking secret tasks against a real profile file and a real Secret
// Service (gnome-keyring in a private D-Bus session).
#include "app/shell/tasks/secret_tasks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/credentials/saved_secrets.hpp"
#include "tests/support/secret_task_test_support.hpp"
#include "tests/support/secret_tool.hpp"

namespace vorn {
namespace {

using namespace std::string_literals;

// Written out instead of taken from credential_error_text, so that a change in the wording shown
// to users fails a test.
constexpr const char* kInvalid = "The saved credentials are invalid. Enter them again.";
constexpr const char* kNotFound = "Server not found.";

// Each test starts with server 3 in the profile. The helpers reach the keyring through a separate
// tool and not through the tasks, so a fault shared by the tasks' reading and writing cannot hide
// itself.
class SecretTasks : public test::SecretTaskTest {
protected:
    SecretTasks() { profile.add_server(3); }

    // Gives the raw stored value, header and NULs included, or nullopt when the account has no
    // entry.
    std::optional<std::string> stored(const std::string& account) const {
        return test::secret_tool_lookup(context.service_name, account);
    }
    void plant(const std::string& account, const std::string& value) const {
        // A failed ASSERT leaves only this helper; the test that called it carries on with the
        // failure recorded.
        ASSERT_TRUE(test::secret_tool_store(context.service_name, account, value));
    }
};

// Empty, or holding a NUL: refused before the store is asked.
const std::string kUnusableServices[] = {""s, "app.vorn\0desktop"s};

TEST_F(SecretTasks, SavedSignInTellsWhichSecretsAreSaved) {
    // Nothing saved is a success with both flags false, not a NotFound error.
    EXPECT_EQ(blocking_saved_sign_in(context, 3).value(), (SavedSecrets{}));
    // The value is a header, the username and the password, parted by NULs. The s suffix keeps
    // those NULs; converting a plain literal would stop at the first and store the header alone.
    plant("server:3:sasl", "vorn-sasl-1\0alice\0pw"s);
    EXPECT_EQ(blocking_saved_sign_in(context, 3).value(),
              (SavedSecrets{.sasl = true, .server_password = false}));
    plant("server:3:pass", "vorn-pass-1\0pw"s);
    EXPECT_EQ(blocking_saved_sign_in(context, 3).value(),
              (SavedSecrets{.sasl = true, .server_password = true}));
}

TEST_F(SecretTasks, SavedSignInFailsOnADamagedValueOrService) {
    // The password after the last NUL is empty, which makes the entry damaged. It must fail and
    // not be reported as a missing secret.
    plant("server:3:sasl", "vorn-sasl-1\0alice\0"s);
    EXPECT_EQ(blocking_saved_sign_in(context, 3).error(), CredentialError::Invalid);
    for (const auto& service : kUnusableServices) {
        EXPECT_EQ(blocking_saved_sign_in(with_service(service), 3).error(),
                  CredentialError::Invalid);
    }
}

TEST_F(SecretTasks, ReadsGiveTheSavedSecrets) {
    // Each entry holds a different text, so a read that went to the wrong account would show up in
    // the comparisons below.
    plant("server:3:pass", "vorn-pass-1\0server"s);
    plant("server:3:nickserv", "vorn-nickserv-1\0nick"s);
    plant("server:3:sasl", "vorn-sasl-1\0alice\0sasl"s);
    plant("server:3:proxy", "vorn-proxy-1\0own proxy"s);
    plant("proxy", "vorn-proxy-1\0global proxy"s);

    EXPECT_EQ(blocking_read_server_password(context, 3)->view(), "server");
    EXPECT_EQ(blocking_read_nickserv_password(context, 3)->view(), "nick");
    const auto sasl = blocking_read_sasl_credentials(context, 3);
    ASSERT_TRUE(sasl);
    EXPECT_EQ(sasl->username, "alice");
    EXPECT_EQ(sasl->password.view(), "sasl");
    // The same function reaches two accounts: id 3 reads server:3:proxy, and no id reads proxy.
    EXPECT_EQ(blocking_read_proxy_password(context, 3)->view(), "own proxy");
    EXPECT_EQ(blocking_read_proxy_password(context, std::nullopt)->view(), "global proxy");
}

TEST_F(SecretTasks, ReadsFailWithTheStoreErrorOrOnTheServiceName) {
    EXPECT_EQ(blocking_read_server_password(context, 3).error(), CredentialError::NotFound);
    EXPECT_EQ(blocking_read_nickserv_password(context, 3).error(), CredentialError::NotFound);
    EXPECT_EQ(blocking_read_sasl_credentials(context, 3).error(), CredentialError::NotFound);
    EXPECT_EQ(blocking_read_proxy_password(context, std::nullopt).error(),
              CredentialError::NotFound);
    // Only the header differs from a good entry, ending in 2 where the accepted one ends in 1. The
    // entry is found, so the answer is Invalid and not NotFound.
    plant("server:3:proxy", "vorn-proxy-2\0pw"s);
    EXPECT_EQ(blocking_read_proxy_password(context, 3).error(), CredentialError::Invalid);

    // A good entry is in place under the usual service name, so the refusals below come from the
    // changed name.
    plant("server:3:pass", "vorn-pass-1\0pw"s);
    for (const auto& service : kUnusableServices) {
        const auto bad = with_service(service);
        EXPECT_EQ(blocking_read_server_password(bad, 3).error(), CredentialError::Invalid);
        EXPECT_EQ(blocking_read_nickserv_password(bad, 3).error(), CredentialError::Invalid);
        EXPECT_EQ(blocking_read_sasl_credentials(bad, 3).error(), CredentialError::Invalid);
        EXPECT_EQ(blocking_read_proxy_password(bad, 3).error(), CredentialError::Invalid);
    }
}

TEST_F(SecretTasks, SavesFileEachSecretForAnExistingServer) {
    ASSERT_TRUE(blocking_save_server_password(context, 3, SecretBuffer("server")));
    ASSERT_TRUE(blocking_save_nickserv_password(context, 3, SecretBuffer("nick")));
    ASSERT_TRUE(blocking_save_sasl_credentials(context, 3, "alice", SecretBuffer("sasl")));
    ASSERT_TRUE(blocking_save_proxy_password(context, 3, SecretBuffer("own")));
    // Compares the exact bytes, since entries already in a user's keyring must stay readable: a
    // change of header or separator would make them invalid.
    EXPECT_EQ(stored("server:3:pass"), "vorn-pass-1\0server"s);
    EXPECT_EQ(stored("server:3:nickserv"), "vorn-nickserv-1\0nick"s);
    EXPECT_EQ(stored("server:3:sasl"), "vorn-sasl-1\0alice\0sasl"s);
    EXPECT_EQ(stored("server:3:proxy"), "vorn-proxy-1\0own"s);
}

TEST_F(SecretTasks, TheGlobalProxyPasswordNeedsNoServer) {
    ASSERT_TRUE(blocking_save_proxy_password(context, std::nullopt, SecretBuffer("global")));
    EXPECT_EQ(stored("proxy"), "vorn-proxy-1\0global"s);
    // Also while the profile is unusable: no existence check is made.
    profile.break_lock();
    ASSERT_TRUE(blocking_save_proxy_password(context, std::nullopt, SecretBuffer("again")));
    // The second save replaced the first value under the same account.
    EXPECT_EQ(stored("proxy"), "vorn-proxy-1\0again"s);
}

TEST_F(SecretTasks, SavesForAMissingServerWriteNothing) {
    // The lambda returns nothing because ASSERT_FALSE needs a void function; it also keeps error()
    // from being read on a success.
    const auto expect_not_found = [](const Result<void, Error>& saved) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, kNotFound);
    };
    // No server has id 99, so each kind of save stops at the existence check, the proxy one
    // included because it is given an id.
    expect_not_found(blocking_save_server_password(context, 99, SecretBuffer("pw")));
    expect_not_found(blocking_save_nickserv_password(context, 99, SecretBuffer("pw")));
    expect_not_found(blocking_save_sasl_credentials(context, 99, "u", SecretBuffer("pw")));
    expect_not_found(blocking_save_proxy_password(context, 99, SecretBuffer("pw")));
    // A broken database lock counts as a missing server.
    profile.break_lock();
    // Server 3 does exist, but with the lock broken the query cannot confirm it.
    expect_not_found(blocking_save_server_password(context, 3, SecretBuffer("pw")));
    // An error alone would not prove that nothing was filed, so the keyring is asked about each
    // account as well.
    for (const char* account : {"server:99:pass", "server:99:nickserv", "server:99:sasl",
                                "server:99:proxy", "server:3:pass"}) {
        EXPECT_EQ(stored(account), std::nullopt) << account;
    }
}

TEST_F(SecretTasks, SavesRefuseBadSecretsAndServiceNamesAndABrokenLock) {
    const auto expect_sentence = [](const Result<void, Error>& saved, const char* sentence) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, sentence);
    };
    // The lock, server and service name are all good here, so the carriage return is refused by
    // the writing function, whose Invalid becomes this sentence.
    expect_sentence(blocking_save_server_password(context, 3, SecretBuffer("a\rb")), kInvalid);
    // 401 characters exceed the limit, and the length check answers with its own sentence before
    // save_secret is entered.
    expect_sentence(
        blocking_save_nickserv_password(context, 3, SecretBuffer(std::string(401, 'x'))),
        "The NickServ password is too long.");
    // Short enough to pass the length check, so this one goes on to the write and is refused there
    // for its line feed.
    expect_sentence(blocking_save_nickserv_password(context, 3, SecretBuffer("a\nb")), kInvalid);
    // An empty password is refused on saving, in line with a stored one being treated as damaged
    // on reading.
    expect_sentence(blocking_save_sasl_credentials(context, 3, "u", SecretBuffer("")), kInvalid);
    for (const auto& service : kUnusableServices) {
        // Server 3 exists, so the save gets past the existence check and it is the service name
        // that is refused.
        expect_sentence(blocking_save_proxy_password(with_service(service), 3, SecretBuffer("p")),
                        kInvalid);
    }
    // Comes last because the cases above need a working lock to reach the later checks.
    break_credential_lock();
    // All four saves run while the list is being built, before the first result is checked. The
    // global proxy is among them: it skips the existence check but not the lock.
    for (const auto& saved :
         {blocking_save_server_password(context, 3, SecretBuffer("pw")),
          blocking_save_nickserv_password(context, 3, SecretBuffer("pw")),
          blocking_save_sasl_credentials(context, 3, "u", SecretBuffer("pw")),
          blocking_save_proxy_password(context, std::nullopt, SecretBuffer("pw"))}) {
        expect_sentence(saved, "The system credential store is unavailable.");
    }
    for (const char* account :
         {"server:3:pass", "server:3:nickserv", "server:3:sasl", "server:3:proxy", "proxy"}) {
        EXPECT_EQ(stored(account), std::nullopt) << account;
    }
}

TEST_F(SecretTasks, DeletesEraseOneSecretEachAndMissingOnesAreFine) {
    plant("server:3:pass", "vorn-pass-1\0a"s);
    plant("server:3:nickserv", "vorn-nickserv-1\0b"s);
    plant("server:3:sasl", "vorn-sasl-1\0u\0c"s);
    plant("server:3:proxy", "vorn-proxy-1\0d"s);
    plant("proxy", "vorn-proxy-1\0e"s);

    ASSERT_TRUE(blocking_delete_server_password(context, 3));
    EXPECT_EQ(stored("server:3:pass"), std::nullopt);
    // Its neighbour for the same server must survive, which shows that one call erases one
    // account.
    EXPECT_TRUE(stored("server:3:nickserv"));
    ASSERT_TRUE(blocking_delete_nickserv_password(context, 3));
    ASSERT_TRUE(blocking_delete_sasl_credentials(context, 3));
    ASSERT_TRUE(blocking_delete_proxy_password(context, 3));
    // Deleting the proxy password of server 3 has left the global one untouched.
    EXPECT_EQ(stored("proxy"), "vorn-proxy-1\0e"s);
    ASSERT_TRUE(blocking_delete_proxy_password(context, std::nullopt));
    for (const char* account : {"server:3:nickserv", "server:3:sasl", "server:3:proxy", "proxy"}) {
        EXPECT_EQ(stored(account), std::nullopt) << account;
    }
    // Deleting again, or for a server that never existed, is success.
    EXPECT_TRUE(blocking_delete_server_password(context, 3));
    // Deletions make no existence check, so an id without a server is accepted as long as it is a
    // valid id.
    EXPECT_TRUE(blocking_delete_sasl_credentials(context, 42));
}

TEST_F(SecretTasks, DeletesRefuseBadIdsAndServiceNames) {
    plant("server:3:pass", "vorn-pass-1\0a"s);
    // 0 and -1 are not possible ids and are refused, unlike an unknown but valid one such as 42,
    // which succeeds.
    EXPECT_EQ(blocking_delete_server_password(context, 0).error(), CredentialError::Invalid);
    EXPECT_EQ(blocking_delete_nickserv_password(context, -1).error(), CredentialError::Invalid);
    for (const auto& service : kUnusableServices) {
        const auto bad = with_service(service);
        EXPECT_EQ(blocking_delete_server_password(bad, 3).error(), CredentialError::Invalid);
        EXPECT_EQ(blocking_delete_nickserv_password(bad, 3).error(), CredentialError::Invalid);
        EXPECT_EQ(blocking_delete_sasl_credentials(bad, 3).error(), CredentialError::Invalid);
        EXPECT_EQ(blocking_delete_proxy_password(bad, std::nullopt).error(),
                  CredentialError::Invalid);
    }
    // The refused deletions have left the planted entry as it was.
    EXPECT_EQ(stored("server:3:pass"), "vorn-pass-1\0a"s);
}

TEST_F(SecretTasks, ServerExistsSeesLiveServersAndNetworksOnly) {
    // Row 4 is a network under server 3, and row 5 is a server marked as removed; both rows are in
    // the table, so the difference in the answers comes from the removed flag.
    profile.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, parent_id, netid) "
        "VALUES (4, 'net', 'irc.example', 6697, 'me', 1, 0, 3, 'n1');"
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, removed) "
        "VALUES (5, 'old', 'irc.example', 6697, 'me', 1, 0, 1);");
    EXPECT_TRUE(server_exists(profile.database(), 3));
    EXPECT_TRUE(server_exists(profile.database(), 4));
    EXPECT_FALSE(server_exists(profile.database(), 5));
    // No row has this id.
    EXPECT_FALSE(server_exists(profile.database(), 6));
    // Server 3 was found a moment ago, so the answer below changes only because of the lock.
    profile.break_lock();
    EXPECT_FALSE(server_exists(profile.database(), 3));
}

}  // namespace
}  // namespace vorn
