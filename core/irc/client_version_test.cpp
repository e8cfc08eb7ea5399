// The client version text's form and its write-once slot. The slot is
// process-wide, so one test walks it from empty to stored.
#include "core/irc/client_version.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(ClientVersion, NamesProductVersionCreditAndBuildTarget) {
    EXPECT_EQ(kBuildOperatingSystem, "linux");
    EXPECT_EQ(kBuildProcessor, "x86_64");
    EXPECT_EQ(make_client_version_text("2.0.0", "by the vorn developers"),
              "vorn v2.0.0 [by the vorn developers] (linux/x86_64)");
}

TEST(ClientVersion, SlotKeepsTheFirstTextRecorded) {
    EXPECT_EQ(client_version_text(), std::nullopt);
    EXPECT_EQ(client_version_or_product_word(), "vorn");
    EXPECT_TRUE(record_client_version_text("vorn v1 [a] (linux/x86_64)"));
    EXPECT_FALSE(record_client_version_text("vorn v2 [b] (linux/x86_64)"));
    EXPECT_EQ(client_version_text(), "vorn v1 [a] (linux/x86_64)");
    EXPECT_EQ(client_version_or_product_word(), "vorn v1 [a] (linux/x86_64)");
}

}  // namespace
}  // namespace vorn
