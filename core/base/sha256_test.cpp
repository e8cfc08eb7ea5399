/*
 * Compares digests with known SHA-256 results and checks the shape of the fingerprint text.
 */
#include "core/base/sha256.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Sha256, KnownDigestsAndFingerprintForm) {
    EXPECT_EQ(to_hex(sha256("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string fingerprint = to_fingerprint(sha256("abc"));
    // 64 digits and 31 colons.
    EXPECT_EQ(fingerprint.size(), 95u);
    EXPECT_EQ(fingerprint.substr(0, 12), "BA:78:16:BF:");
    EXPECT_EQ(fingerprint.substr(fingerprint.size() - 2), "AD");
}

}  // namespace
}  // namespace vorn
