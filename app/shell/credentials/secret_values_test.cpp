// The byte layout of stored secrets and the checks a value passes when it is
// read back.
#include "app/shell/credentials/secret_values.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

using namespace std::string_literals;

// Pins the stored bytes themselves, so a changed prefix or separator, which would leave values
// already saved unreadable, fails here. The `s` suffix makes a std::string that keeps the embedded
// NUL, where a plain literal would be cut at it.
TEST(SecretValues, EncodeEachKindAsPrefixNulSecret) {
    EXPECT_EQ(encode_server_password_secret("pw").view(), "vorn-pass-1\0pw"s);
    EXPECT_EQ(encode_prefixed_secret(kNickservPasswordPrefix, "pw").view(), "vorn-nickserv-1\0pw"s);
    EXPECT_EQ(encode_sasl_secret("alice", "pw").view(), "vorn-sasl-1\0alice\0pw"s);
    EXPECT_EQ(encode_proxy_password_secret("pw").view(), "vorn-proxy-1\0pw"s);
    // The prefixes with their NUL are 12, 16, 12 and 13 bytes long.
    EXPECT_EQ(encode_server_password_secret("").size(), 12u);
    EXPECT_EQ(encode_prefixed_secret(kNickservPasswordPrefix, "").size(), 16u);
    EXPECT_EQ(encode_proxy_password_secret("").size(), 13u);
}

// Feeds hand-written bytes rather than encoder output, so a mistake made alike in both directions
// cannot cancel out. The bytes c3 a4 form one UTF-8 character and have to come back unchanged.
TEST(SecretValues, DecodeGivesTheSecretBack) {
    EXPECT_EQ(decode_server_password_secret("vorn-pass-1\0p\xc3\xa4ss"s)->view(), "p\xc3\xa4ss");
    EXPECT_EQ(decode_nickserv_password_secret("vorn-nickserv-1\0pw"s)->view(), "pw");
    EXPECT_EQ(decode_proxy_password_secret("vorn-proxy-1\0pw"s)->view(), "pw");
    const auto sasl = decode_sasl_secret("vorn-sasl-1\0alice\0s3cr3t"s);
    ASSERT_TRUE(sasl);
    EXPECT_EQ(sasl->username, "alice");
    EXPECT_EQ(sasl->password.view(), "s3cr3t");
}

TEST(SecretValues, DecodeRefusesDamagedValues) {
    // One byte past each limit: 504 for server passwords, 255 for proxy passwords.
    const std::string long_password(505, 'x');
    const std::string long_proxy(256, 'x');
    struct Case {
        const char* name;
        std::string value;
        // The decoders return different types, so each is wrapped to drop its value and keep only
        // the error. The wrappers capture nothing, which lets them convert to this plain function
        // pointer.
        Result<void, CredentialError> (*decode)(std::string_view);
    };
    const auto server = [](std::string_view v) -> Result<void, CredentialError> {
        auto r = decode_server_password_secret(v);
        return r ? ok<CredentialError>() : fail(r.error());
    };
    const auto nickserv = [](std::string_view v) -> Result<void, CredentialError> {
        auto r = decode_nickserv_password_secret(v);
        return r ? ok<CredentialError>() : fail(r.error());
    };
    const auto sasl = [](std::string_view v) -> Result<void, CredentialError> {
        auto r = decode_sasl_secret(v);
        return r ? ok<CredentialError>() : fail(r.error());
    };
    const auto proxy = [](std::string_view v) -> Result<void, CredentialError> {
        auto r = decode_proxy_password_secret(v);
        return r ? ok<CredentialError>() : fail(r.error());
    };
    // Rows such as a wrong prefix or the byte ff fail the shared layout check; rows such as the
    // line feed pass it and are refused by the kind's rule. With a one-byte user name, a 4096-byte
    // SASL password is one byte too long.
    const Case cases[] = {
        {"empty value", "", server},
        {"prefix without its NUL", "vorn-pass-1", server},
        {"prefix and NUL only", "vorn-pass-1\0"s, server},
        {"another version", "vorn-pass-2\0pw"s, server},
        {"first byte differs", "Vorn-pass-1\0pw"s, server},
        {"NUL byte differs", "vorn-pass-1\x01pw"s, server},
        {"another kind's prefix", "vorn-proxy-1\0pw"s, server},
        {"not UTF-8", "vorn-pass-1\0\xff"s, server},
        {"line feed", "vorn-pass-1\0p\nw"s, server},
        {"over 504 bytes", "vorn-pass-1\0"s + long_password, server},
        {"NickServ carriage return", "vorn-nickserv-1\0p\rw"s, nickserv},
        {"SASL without divider", "vorn-sasl-1\0alice"s, sasl},
        {"SASL empty password", "vorn-sasl-1\0alice\0"s, sasl},
        {"SASL empty user name", "vorn-sasl-1\0\0pw"s, sasl},
        {"SASL password with NUL", "vorn-sasl-1\0alice\0p\0w"s, sasl},
        {"SASL over 4096 bytes", "vorn-sasl-1\0a\0"s + std::string(4096, 'x'), sasl},
        {"proxy empty", "vorn-proxy-1\0"s, proxy},
        {"proxy over 255 bytes", "vorn-proxy-1\0"s + long_proxy, proxy},
    };
    for (const auto& c : cases) {
        const auto decoded = c.decode(c.value);
        // Ends the test at the first value accepted, since the next line needs an error to read;
        // the name tells which row it was.
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), CredentialError::Invalid) << c.name;
    }
}

// The accepting side of the limits in the table above: 504, 255 and 4095 filler bytes pass where
// 505, 256 and 4096 fail. NickServ reads up to 504, not the 400 set for saving, because its
// decoder applies the server-password rule.
TEST(SecretValues, LimitsAreInclusive) {
    EXPECT_TRUE(decode_server_password_secret("vorn-pass-1\0"s + std::string(504, 'x')));
    EXPECT_TRUE(decode_nickserv_password_secret("vorn-nickserv-1\0"s + std::string(504, 'x')));
    EXPECT_TRUE(decode_proxy_password_secret("vorn-proxy-1\0"s + std::string(255, 'x')));
    EXPECT_TRUE(decode_sasl_secret("vorn-sasl-1\0a\0"s + std::string(4095, 'x')));
}

// Compares whole sentences, so rewording one means changing it here as well.
TEST(CredentialErrors, Sentences) {
    EXPECT_EQ(credential_error_text(CredentialError::NotFound),
              "No saved credentials were found for this server.");
    EXPECT_EQ(credential_error_text(CredentialError::StoreUnavailable),
              "The system credential store is unavailable or access was denied.");
    EXPECT_EQ(credential_error_text(CredentialError::Invalid),
              "The saved credentials are invalid. Enter them again.");
}

}  // namespace
}  // namespace vorn
