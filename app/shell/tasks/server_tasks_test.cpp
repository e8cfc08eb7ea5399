// Adding servers and cleaning up removed servers' secrets, against a real
// profile file and a real Secret Service; one store double stands in where a
// real keyring cannot fail a single erasure on demand.
#include "app/shell/tasks/server_tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/shell/credentials/saved_secrets.hpp"
#include "app/shell/tasks/secret_tasks.hpp"
#include "tests/support/secret_task_test_support.hpp"
#include "tests/support/secret_tool.hpp"

namespace vorn {
namespace {

using namespace std::string_literals;

// Suffixes of the account names "server:<id>:<kind>". plant_all and remaining walk the same list,
// so a kind missing here would be neither planted nor counted.
const char* const kSecretAccounts[] = {"pass", "sasl", "nickserv", "proxy"};

// Looks into the keyring and the database directly rather than through the tasks under test, so a
// task that reports success without doing the work still fails its test.
class ServerTasks : public test::SecretTaskTest {
protected:
    std::optional<std::string> stored(const std::string& account) const {
        return test::secret_tool_lookup(context.service_name, account);
    }
    // One value under each of the four accounts of the server.
    void plant_all(std::int64_t server_id) const {
        const std::string prefix = "server:" + std::to_string(server_id) + ":";
        for (const char* kind : kSecretAccounts) {
            // A failed ASSERT returns from this helper only; the calling test would go on with
            // fewer secrets than it expects.
            ASSERT_TRUE(test::secret_tool_store(context.service_name, prefix + kind, "stale"));
        }
    }
    int remaining(std::int64_t server_id) const {
        int count = 0;
        for (const char* kind : kSecretAccounts) {
            // Counts presence, not content, so the result runs from 0 (all erased) to 4 (none
            // touched).
            count += stored("server:" + std::to_string(server_id) + ":" + kind) ? 1 : 0;
        }
        return count;
    }
    // A removed server whose secrets still wait for their clean-up.
    void add_removed(std::int64_t server_id) const {
        // Both rows are written: the server flagged as removed, and its clean-up mark, which is
        // the only one pending() reads.
        profile.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, removed) "
            "VALUES (" +
            std::to_string(server_id) +
            ", 'old', 'irc.example', 6697, 'me', 1, 0, 1);"
            "INSERT INTO removed_servers(id, credentials_pending) VALUES (" +
            std::to_string(server_id) + ", 1);");
    }
    std::string pending() const {
        std::string ids;
        // Ascending ids, each followed by a space: "4 6 " for two servers and an empty text for
        // none, so expected values keep the trailing space.
        for (const auto& row : profile.rows(
                 "SELECT id FROM removed_servers WHERE credentials_pending=1 ORDER BY id")) {
            ids += row + " ";
        }
        return ids;
    }

    const NewServer server{.name = "Libera",
                           .host = "irc.libera.chat",
                           .port = 6697,
                           .nickname = "alice",
                           .tls = true};
};

TEST_F(ServerTasks, AddingAServerClearsSecretsLeftUnderItsId) {
    // A new profile hands out id 1; an old profile's secrets may sit there.
    plant_all(1);
    // The s suffix keeps the NUL byte and what follows it; as a plain C string the value would end
    // at the NUL.
    ASSERT_TRUE(test::secret_tool_store(context.service_name, "proxy", "vorn-proxy-1\0g"s));
    ServerDetails details;
    details.realname = "Alice";
    const auto added = blocking_add_server(context, server, details);
    ASSERT_TRUE(added) << added.error().message;
    // The id matters to the next check: the stale secrets lay under exactly the id that was handed
    // out.
    EXPECT_EQ(*added, 1);
    EXPECT_EQ(remaining(1), 0);
    EXPECT_TRUE(stored("proxy"));  // not the server's
    EXPECT_EQ(profile.one("SELECT name, host, nickname FROM servers WHERE id=1"),
              "Libera|irc.libera.chat|alice");
    // Only the quoted value is looked for, so the test does not depend on how the rest of the
    // details is written.
    EXPECT_NE(profile.one("SELECT details FROM servers WHERE id=1").find("\"Alice\""),
              std::string::npos);
}

TEST_F(ServerTasks, AddingAServerFailsWithTheStoreSentence) {
    NewServer unnamed = server;
    unnamed.name = " ";
    const auto refused = blocking_add_server(context, unnamed, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Enter a valid server name.");
    EXPECT_EQ(profile.one("SELECT count(*) FROM servers"), "0");

    // The server is valid this time, so the refusal comes from the service name. The row count
    // shows that this failure leaves no server behind.
    const auto bad_service = blocking_add_server(with_service(""), server, {});
    ASSERT_FALSE(bad_service);
    EXPECT_EQ(bad_service.error().message, "The saved credentials are invalid. Enter them again.");
    EXPECT_EQ(profile.one("SELECT count(*) FROM servers"), "0");
}

// An error here does not mean that nothing was added: the details are refused after the insertion,
// and the row stays with its old secrets already cleared. A caller that retries would be adding a
// second server.
TEST_F(ServerTasks, DetailsThatFailLeaveTheServerInserted) {
    plant_all(1);
    ServerDetails details;
    details.autojoin = {"not a channel"};
    const auto added = blocking_add_server(context, server, details);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "Enter channels such as #channel, one per line.");
    EXPECT_EQ(profile.one("SELECT count(*) FROM servers WHERE id=1"), "1");
    EXPECT_EQ(remaining(1), 0);
}

TEST_F(ServerTasks, AddingAServerNeedsItsLocks) {
    profile.break_lock();
    const auto no_profile = blocking_add_server(context, server, {});
    ASSERT_FALSE(no_profile);
    EXPECT_EQ(no_profile.error().message, "The local profile is unavailable.");

    break_credential_lock();
    // Both locks are broken by now, and the credential store's sentence is the one that comes
    // back, so that failure takes precedence over the profile's.
    const auto no_lock = blocking_add_server(context, server, {});
    ASSERT_FALSE(no_lock);
    EXPECT_EQ(no_lock.error().message, "The system credential store is unavailable.");
}

TEST_F(ServerTasks, CleanUpErasesAllFourSecretsAndMarksEachServer) {
    for (const std::int64_t id : {4, 6}) {
        add_removed(id);
        plant_all(id);
    }
    add_removed(8);  // nothing saved: still cleaned
    // The result counts the servers that were not cleaned, so zero is full success, also for an
    // empty list of ids.
    EXPECT_EQ(blocking_clean_removed_credentials(context, {4, 6, 8}), 0u);
    EXPECT_EQ(remaining(4) + remaining(6), 0);
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(blocking_clean_removed_credentials(context, {}), 0u);
}

// When the clean-up cannot start, the ids are counted without being looked up: 5 and 6 have
// neither a row nor a secret here and still count, which gives 2 and then 3.
TEST_F(ServerTasks, CleanUpCountsEveryIdWhenItCannotStart) {
    add_removed(4);
    plant_all(4);
    EXPECT_EQ(blocking_clean_removed_credentials(with_service("a\0b"s), {4, 5}), 2u);
    break_credential_lock();
    EXPECT_EQ(blocking_clean_removed_credentials(context, {4, 5, 6}), 3u);
    // Neither call erased or unmarked anything, so the server is still listed for a later attempt.
    EXPECT_EQ(remaining(4), 4);
    EXPECT_EQ(pending(), "4 ");
}

// Erasing comes before marking. If the mark cannot be written, the server counts as failed and
// stays pending although its secrets are gone; the opposite order could unmark a server whose
// secrets remain.
TEST_F(ServerTasks, CleanUpCountsAnIdItCouldNotMark) {
    add_removed(4);
    plant_all(4);
    profile.break_lock();
    EXPECT_EQ(blocking_clean_removed_credentials(context, {4}), 1u);
    EXPECT_EQ(remaining(4), 0);  // erased, but the mark could not be cleared
    EXPECT_EQ(pending(), "4 ");
}

// The real store, except that one account's deletion fails.
class OneRefusingStore final : public CredentialStore {
public:
    // Takes a whole account name such as "server:5:sasl"; the same kind under another server is
    // still erased.
    explicit OneRefusingStore(std::string refused) : m_refused(std::move(refused)) {}

    Result<SecretBuffer, CredentialError> get(std::string_view service,
                                              std::string_view account) override {
        return m_real.get(service, account);
    }
    Result<void, CredentialError> set(std::string_view service, std::string_view account,
                                      std::string_view value) override {
        return m_real.set(service, account, value);
    }
    Result<void, CredentialError> remove(std::string_view service,
                                         std::string_view account) override {
        // Fails before the real store is reached, so the secret truly stays in the keyring, where
        // remaining() and stored() can see it.
        if (account == m_refused) {
            return fail(CredentialError::StoreUnavailable);
        }
        return m_real.remove(service, account);
    }

private:
    // A reference to the system's store, not a store of its own: what passes through takes effect
    // in the keyring the fixture inspects.
    CredentialStore& m_real = system_credential_store();
    std::string m_refused;
};

TEST_F(ServerTasks, CleanUpCountsExactlyTheServerWhoseErasureFailed) {
    // The failing server sits between two good ones, which shows that its failure neither stops
    // the ids after it nor spoils those before it.
    for (const std::int64_t id : {4, 5, 6}) {
        add_removed(id);
        plant_all(id);
    }
    OneRefusingStore refusing("server:5:sasl");
    // The refusing store goes into a copy, so the fixture's own context stays as it was.
    SecretTaskContext with_refusal = context;
    with_refusal.store = refusing;
    // Servers are counted, not secrets: one refused erasure out of twelve makes one failed id.
    EXPECT_EQ(blocking_clean_removed_credentials(with_refusal, {4, 5, 6}), 1u);
    EXPECT_EQ(pending(), "5 ");
    EXPECT_EQ(remaining(4) + remaining(6), 0);
    // The other three erasures of that server were still made.
    EXPECT_EQ(remaining(5), 1);
    EXPECT_TRUE(stored("server:5:sasl"));
}

TEST_F(ServerTasks, TheSeededServerStartsWithoutSecrets) {
    plant_all(1);
    // A second server's secrets show that the erasure keeps to the id it is given.
    plant_all(2);
    blocking_erase_seeded_server_credentials(context, 1);
    EXPECT_EQ(remaining(1), 0);
    EXPECT_EQ(remaining(2), 4);
    // Without its lock it leaves everything alone.
    break_credential_lock();
    blocking_erase_seeded_server_credentials(context, 2);
    EXPECT_EQ(remaining(2), 4);
}

// Polls `done` for a few seconds; for waits whose end another thread causes.
template <class Done>
bool eventually(Done done) {
    // 500 rounds of 10 ms make about five seconds of sleep, plus the time that done() itself
    // takes. The condition is tested before each sleep, so one already met costs no wait.
    for (int i = 0; i < 500; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(ServerTasks, CredentialCallsGoOnWhileAnotherThreadHoldsTheDatabase) {
    add_removed(4);
    plant_all(4);
    // Declared outside the block on purpose. The future of std::async waits for its task when
    // destroyed, so inside the block it would wait for a task that needs the database lock still
    // held there.
    std::future<std::size_t> cleaning;
    {
        auto held = profile.handle()->lock();
        // The async policy forces a thread of its own; a deferred task would not start until
        // get(), and the erasures awaited below would never happen.
        cleaning = std::async(std::launch::async,
                              [&] { return blocking_clean_removed_credentials(context, {4}); });
        // The erasures happen while this thread still holds the database...
        EXPECT_TRUE(eventually([&] { return remaining(4) == 0; }));
        // ...and reads and deletions need no lock at all.
        ASSERT_TRUE(
            test::secret_tool_store(context.service_name, "server:9:pass", "vorn-pass-1\0pw"s));
        // The stored value has "vorn-pass-1" and a NUL in front of the password; the read gives
        // back the password alone.
        EXPECT_EQ(blocking_read_server_password(context, 9)->view(), "pw");
        EXPECT_TRUE(blocking_delete_server_password(context, 9));
        // Only the mark waits for the database.
        EXPECT_EQ(cleaning.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    // The lock is free again, so the waiting mark goes through, and a result of zero confirms it.
    EXPECT_EQ(cleaning.get(), 0u);
    EXPECT_EQ(pending(), "");
}

TEST_F(ServerTasks, ASecondWriterWaitsForTheCredentialLock) {
    profile.add_server(3);
    // Outside the block for the same reason as above: its destructor waits for the writer, which
    // cannot finish while the credential lock is held.
    std::future<Result<void, Error>> saving;
    {
        auto held = context.credential_lock->lock();
        saving = std::async(std::launch::async, [&] {
            return blocking_save_server_password(context, 3, SecretBuffer("pw"));
        });
        EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // The writer has put nothing into the keyring yet, so it takes the lock before it writes
        // rather than after.
        EXPECT_EQ(stored("server:3:pass"), std::nullopt);
    }
    EXPECT_TRUE(saving.get());
    EXPECT_EQ(stored("server:3:pass"), "vorn-pass-1\0pw"s);
}

}  // namespace
}  // namespace vorn
