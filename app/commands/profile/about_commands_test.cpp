/*
 * Pins the build's version and target, and the choice between USER and USERNAME, which is tested
 * through explicit arguments so that the machine's own environment has no say.
 */
#include "app/commands/profile/about_commands.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(AboutCommandsTest, AboutNamesTheVersionAndTheBuildTarget) {
    const auto info = about().value();
    // These literals tie the test to one release and to a Linux x86_64 build, so a new version
    // number has to be entered here too.
    EXPECT_EQ(info.version, "2.0.0");
    EXPECT_EQ(info.platform, "linux");
    EXPECT_EQ(info.arch, "x86_64");
}

TEST(AboutCommandsTest, TheNicknameComesFromUserElseUsername) {
    using Value = std::optional<std::string_view>;
    // The byte 0xff occurs nowhere in UTF-8. The string is a named local because the views in the
    // table point into it.
    const std::string invalid_utf8 = "al\xff";
    const struct {
        Value user;
        Value username;
        std::optional<std::string> nickname;
    } cases[] = {
        {"  alice\t", "bob", "alice"},
        {"alice smith", "bob", std::nullopt},  // a usable USER decides alone
        {"", "bob", std::nullopt},
        {std::nullopt, "bob", "bob"},
        {std::nullopt, "#bob", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {invalid_utf8, "bob", "bob"},
        {invalid_utf8, invalid_utf8, std::nullopt},
        {"a,b", std::nullopt, std::nullopt},
        {":x", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_nickname_from_environment(c.user, c.username), c.nickname)
            << c.user.value_or("(unset)") << " / " << c.username.value_or("(unset)");
    }
}

}  // namespace
}  // namespace vorn
