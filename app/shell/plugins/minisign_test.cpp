/*
 * Signs short texts with throwaway test signers and checks that verify_minisign() accepts exactly
 * the matching data, comment and key. The public key goes through parse_minisign_public_key()
 * first, so both functions are tested together.
 */
#include "app/shell/plugins/minisign.hpp"

#include <gtest/gtest.h>

#include "tests/support/minisign_signer.hpp"

namespace vorn {
namespace {

TEST(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheRightData) {
    test::MinisignSigner signer;
    auto key = parse_minisign_public_key(signer.public_key_file());
    ASSERT_TRUE(key) << key.error();
    // The two kinds take separate branches: one verifies a digest of the data, the other the data
    // itself.
    for (bool legacy : {false, true}) {
        const std::string signature = signer.sign("release bytes", "version:1.2.3", legacy);
        auto trusted = verify_minisign(*key, signature, "release bytes");
        ASSERT_TRUE(trusted) << trusted.error();
        EXPECT_EQ(*trusted, "version:1.2.3");
    }
}

TEST(Minisign, RefusesTamperedDataCommentsAndOtherKeys) {
    test::MinisignSigner signer;
    test::MinisignSigner stranger;
    auto key = parse_minisign_public_key(signer.public_key_file());
    ASSERT_TRUE(key);
    const std::string signature = signer.sign("release bytes", "version:1.2.3");

    EXPECT_FALSE(verify_minisign(*key, signature, "release bytez"));
    std::string other_comment = signature;
    // Both comments are 13 characters long and the data signature is untouched, so only the global
    // signature can give the change away.
    other_comment.replace(other_comment.find("version:1.2.3"), 13, "version:9.9.9");
    EXPECT_FALSE(verify_minisign(*key, other_comment, "release bytes"));
    EXPECT_FALSE(
        verify_minisign(*key, stranger.sign("release bytes", "version:1.2.3"), "release bytes"));
    EXPECT_FALSE(verify_minisign(*key, "not a signature", "release bytes"));
}

TEST(Minisign, RefusesMalformedPublicKeys) {
    // In order: no lines, no key line, a key line too short for 42 bytes, and a first line without
    // the required prefix.
    for (const char* text :
         {"", "untrusted comment: x\n", "untrusted comment: x\nRWQ=\n",
          "no comment\nRWSSB6EpmllK0bQrpTwwWP8cbLjN6RztyDXXwRpxPfBCD3XkViNaEjXU\n"}) {
        EXPECT_FALSE(parse_minisign_public_key(text)) << text;
    }
}

}  // namespace
}  // namespace vorn
