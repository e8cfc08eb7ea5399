// Saved secrets against a real Secret Service (gnome-keyring in a private
// D-Bus session, see tests/peers/with_keyring.sh), checked through
// `secret-tool` as the user's own tools see them.
#include "app/shell/credentials/saved_secrets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/secret_tool.hpp"

namespace vorn {
namespace {

using namespace std::string_literals;

// Each test files its entries under a service name of its own, so the tests
// can also share one keyring.
std::string test_service() {
    // GoogleTest knows the current test only while one runs, so this must be called from a fixture
    // or a test body, not from a static initialiser. The first test below gets
    // "app.vorn.test.SavedSecretStore.EachKindReadsBackWhatWasWritten".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "app.vorn.test." + std::string(info->test_suite_name()) + "." + info->name();
}

// GoogleTest builds a new fixture for each test, so `service` is worked out afresh each time,
// while `store` refers to the one store of the process and is shared between the tests.
class SavedSecretStore : public ::testing::Test {
protected:
    CredentialStore& store = system_credential_store();
    const std::string service = test_service();
};

// All five entries are written before the first read, so two kinds that shared an account would
// show up as a wrong value.
TEST_F(SavedSecretStore, EachKindReadsBackWhatWasWritten) {
    ASSERT_TRUE(write_server_password(store, service, 7, SecretBuffer("server pw")));
    // The last letter is two UTF-8 bytes, which shows that a value outside ASCII survives the
    // round trip.
    ASSERT_TRUE(write_nickserv_password(store, service, 7, SecretBuffer("nick\xc3\xa4")));
    ASSERT_TRUE(write_sasl_credentials(store, service, 7, "alice", SecretBuffer("s3cr3t")));
    ASSERT_TRUE(write_proxy_password(store, service, 7, SecretBuffer("server proxy")));
    ASSERT_TRUE(write_proxy_password(store, service, std::nullopt, SecretBuffer("global proxy")));

    EXPECT_EQ(read_server_password(store, service, 7)->view(), "server pw");
    EXPECT_EQ(read_nickserv_password(store, service, 7)->view(), "nick\xc3\xa4");
    const auto sasl = read_sasl_credentials(store, service, 7);
    ASSERT_TRUE(sasl);
    EXPECT_EQ(sasl->username, "alice");
    EXPECT_EQ(sasl->password.view(), "s3cr3t");
    // The server's proxy password and the global one never mix.
    EXPECT_EQ(read_proxy_password(store, service, 7)->view(), "server proxy");
    EXPECT_EQ(read_proxy_password(store, service, std::nullopt)->view(), "global proxy");
}

// The values are read back without the decoders here, so a mistake made alike in encoding and
// decoding cannot hide. This pins the account names and the stored layout, on which entries
// already saved depend.
TEST_F(SavedSecretStore, SecretToolReadsTheValuesByteForByte) {
    ASSERT_TRUE(write_server_password(store, service, 12, SecretBuffer("p\xc3\xa4ss")));
    ASSERT_TRUE(write_nickserv_password(store, service, 12, SecretBuffer("nick")));
    ASSERT_TRUE(write_sasl_credentials(store, service, 12, "bob", SecretBuffer("pw")));
    ASSERT_TRUE(write_proxy_password(store, service, 12, SecretBuffer("px")));
    ASSERT_TRUE(write_proxy_password(store, service, std::nullopt, SecretBuffer("gx")));

    // The s suffix keeps the whole literal; as a plain C string it would end at the NUL after the
    // prefix. The letter after \0 matters too: a digit from 0 to 7 there would become part of the
    // octal escape.
    EXPECT_EQ(test::secret_tool_lookup(service, "server:12:pass"), "vorn-pass-1\0p\xc3\xa4ss"s);
    EXPECT_EQ(test::secret_tool_lookup(service, "server:12:nickserv"), "vorn-nickserv-1\0nick"s);
    // The SASL value has two NULs, one after the prefix and one between username and password.
    EXPECT_EQ(test::secret_tool_lookup(service, "server:12:sasl"), "vorn-sasl-1\0bob\0pw"s);
    // Both proxy entries carry the same prefix, so the account alone tells them apart.
    EXPECT_EQ(test::secret_tool_lookup(service, "server:12:proxy"), "vorn-proxy-1\0px"s);
    EXPECT_EQ(test::secret_tool_lookup(service, "proxy"), "vorn-proxy-1\0gx"s);
}

TEST_F(SavedSecretStore, AValueOfAnotherVersionIsInvalidAndStaysUntilReplaced) {
    // This differs from a readable value only in the number that ends its prefix.
    ASSERT_TRUE(test::secret_tool_store(service, "server:3:pass", "vorn-pass-2\0pw"s));
    // The prefix is right here and the username is there, but nothing follows the second NUL, so
    // it is the empty password that makes the value Invalid.
    ASSERT_TRUE(test::secret_tool_store(service, "server:3:sasl", "vorn-sasl-1\0alice\0"s));

    const auto read = read_server_password(store, service, 3);
    ASSERT_FALSE(read);
    EXPECT_EQ(credential_error_text(read.error()),
              "The saved credentials are invalid. Enter them again.");
    EXPECT_EQ(read_sasl_credentials(store, service, 3).error(), CredentialError::Invalid);
    // A read that fails must leave the entry as it was, neither deleted nor rewritten.
    EXPECT_EQ(test::secret_tool_lookup(service, "server:3:pass"), "vorn-pass-2\0pw"s);

    // Writing does not decode the old value first, so an unreadable entry does not stand in the
    // way of a new one.
    ASSERT_TRUE(write_server_password(store, service, 3, SecretBuffer("fresh")));
    EXPECT_EQ(read_server_password(store, service, 3)->view(), "fresh");
}

TEST_F(SavedSecretStore, WritingReplacesAndErasingIsIdempotent) {
    // The read proves that nothing is filed yet, so the erase after it succeeds on a missing
    // entry.
    EXPECT_EQ(read_server_password(store, service, 4).error(), CredentialError::NotFound);
    EXPECT_TRUE(erase_server_password(store, service, 4));

    ASSERT_TRUE(write_server_password(store, service, 4, SecretBuffer("one")));
    ASSERT_TRUE(write_server_password(store, service, 4, SecretBuffer("two")));
    EXPECT_EQ(read_server_password(store, service, 4)->view(), "two");

    EXPECT_TRUE(erase_server_password(store, service, 4));
    EXPECT_EQ(read_server_password(store, service, 4).error(), CredentialError::NotFound);
    // Looking the entry up directly shows that it is really gone, not merely reported so by the
    // reader.
    EXPECT_EQ(test::secret_tool_lookup(service, "server:4:pass"), std::nullopt);
    EXPECT_TRUE(erase_server_password(store, service, 4));
}

// The entry filed from outside may differ from ours in its schema name or attributes, so the store
// cannot count on replacing it in place and has to remove it after saving.
TEST_F(SavedSecretStore, SavingLeavesOneEntryWhereAnotherToolFiledItsOwn) {
    ASSERT_TRUE(test::secret_tool_store(service, "server:6:pass", "vorn-pass-1\0theirs"s));
    ASSERT_TRUE(write_server_password(store, service, 6, SecretBuffer("ours")));
    // The count is needed beside the lookup, because with two entries under one account a lookup
    // could happen to find the right one.
    EXPECT_EQ(test::secret_tool_count(service, "server:6:pass"), 1);
    EXPECT_EQ(test::secret_tool_lookup(service, "server:6:pass"), "vorn-pass-1\0ours"s);

    // The second save meets an entry the store made itself, and must neither add another nor
    // delete the one just written.
    ASSERT_TRUE(write_server_password(store, service, 6, SecretBuffer("again")));
    EXPECT_EQ(test::secret_tool_count(service, "server:6:pass"), 1);
    EXPECT_EQ(read_server_password(store, service, 6)->view(), "again");
}

TEST_F(SavedSecretStore, EachEraseRemovesOnlyItsOwnEntry) {
    ASSERT_TRUE(write_server_password(store, service, 5, SecretBuffer("a")));
    ASSERT_TRUE(write_nickserv_password(store, service, 5, SecretBuffer("b")));
    ASSERT_TRUE(write_sasl_credentials(store, service, 5, "u", SecretBuffer("c")));
    ASSERT_TRUE(write_proxy_password(store, service, 5, SecretBuffer("d")));
    ASSERT_TRUE(write_proxy_password(store, service, std::nullopt, SecretBuffer("e")));

    // The global proxy password goes first while the server's is still filed, so an erase that
    // mixed up the two accounts would fail the next read.
    ASSERT_TRUE(erase_proxy_password(store, service, std::nullopt));
    EXPECT_EQ(read_proxy_password(store, service, 5)->view(), "d");
    ASSERT_TRUE(erase_proxy_password(store, service, 5));
    ASSERT_TRUE(erase_sasl_credentials(store, service, 5));
    ASSERT_TRUE(erase_nickserv_password(store, service, 5));
    // The server password is left until last to show that the three other erases for the same id
    // did not touch it.
    EXPECT_EQ(read_server_password(store, service, 5)->view(), "a");
    ASSERT_TRUE(erase_server_password(store, service, 5));
    for (const char* account :
         {"server:5:pass", "server:5:nickserv", "server:5:sasl", "server:5:proxy", "proxy"}) {
        EXPECT_EQ(test::secret_tool_lookup(service, account), std::nullopt) << account;
    }
}

TEST_F(SavedSecretStore, IdsBelowOneAreInvalidEverywhere) {
    // Zero is the highest id that is refused, and -5 stands for the negative ones.
    for (const std::int64_t id : {0, -5}) {
        EXPECT_EQ(read_server_password(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(read_nickserv_password(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(read_sasl_credentials(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(read_proxy_password(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(write_server_password(store, service, id, SecretBuffer("pw")).error(),
                  CredentialError::Invalid);
        EXPECT_EQ(write_nickserv_password(store, service, id, SecretBuffer("pw")).error(),
                  CredentialError::Invalid);
        EXPECT_EQ(write_sasl_credentials(store, service, id, "u", SecretBuffer("pw")).error(),
                  CredentialError::Invalid);
        EXPECT_EQ(write_proxy_password(store, service, id, SecretBuffer("pw")).error(),
                  CredentialError::Invalid);
        EXPECT_EQ(erase_server_password(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(erase_nickserv_password(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(erase_sasl_credentials(store, service, id).error(), CredentialError::Invalid);
        EXPECT_EQ(erase_proxy_password(store, service, id).error(), CredentialError::Invalid);
    }
    // These are the names the accounts would have had if the id had gone unchecked, so finding
    // nothing shows that the refused writes never reached the store.
    EXPECT_EQ(test::secret_tool_lookup(service, "server:0:pass"), std::nullopt);
    EXPECT_EQ(test::secret_tool_lookup(service, "server:-5:pass"), std::nullopt);
}

// No write to id 8 succeeds before the lookups, so an entry found there could only come from a
// value that should have been refused.
TEST_F(SavedSecretStore, SecretsThatBreakTheirRuleAreNotWritten) {
    EXPECT_EQ(write_server_password(store, service, 8, SecretBuffer("a\nb")).error(),
              CredentialError::Invalid);
    EXPECT_EQ(write_server_password(store, service, 8, SecretBuffer("")).error(),
              CredentialError::Invalid);
    // One byte over the longest accepted server password; the last line of the test saves one of
    // 504 bytes.
    EXPECT_EQ(write_server_password(store, service, 8, SecretBuffer(std::string(505, 'x'))).error(),
              CredentialError::Invalid);
    EXPECT_EQ(write_sasl_credentials(store, service, 8, "", SecretBuffer("pw")).error(),
              CredentialError::Invalid);
    // Without the s suffix the buffer would receive just "p", an acceptable password, and the test
    // would miss the NUL. A NUL also separates the fields of the stored SASL value.
    EXPECT_EQ(write_sasl_credentials(store, service, 8, "u", SecretBuffer("p\0w"s)).error(),
              CredentialError::Invalid);
    // A NickServ password is saved only while IDENTIFY can still carry it.
    EXPECT_EQ(
        write_nickserv_password(store, service, 8, SecretBuffer(std::string(401, 'x'))).error(),
        CredentialError::Invalid);
    for (const char* account : {"server:8:pass", "server:8:sasl", "server:8:nickserv"}) {
        EXPECT_EQ(test::secret_tool_lookup(service, account), std::nullopt) << account;
    }
    // The longest accepted lengths are saved last, because they fill accounts that the loop above
    // expects to be empty.
    EXPECT_TRUE(write_nickserv_password(store, service, 8, SecretBuffer(std::string(400, 'x'))));
    EXPECT_TRUE(write_server_password(store, service, 8, SecretBuffer(std::string(504, 'x'))));
}

TEST_F(SavedSecretStore, TheProxyPasswordIsWrittenAsGiven) {
    // Its command checks it first; a value that breaks the rule reads Invalid.
    ASSERT_TRUE(write_proxy_password(store, service, 9, SecretBuffer(std::string(256, 'x'))));
    // Id 9 is acceptable and the write succeeded, so Invalid can only come from decoding the
    // stored value, here for its 256 bytes.
    EXPECT_EQ(read_proxy_password(store, service, 9).error(), CredentialError::Invalid);
}

}  // namespace
}  // namespace vorn
