/*
 * Checks the name rules, the recognition of network services and the stripping of invisible
 * characters. Non-ASCII input is spelled as UTF-8 byte escapes, so that characters which cannot be
 * seen in an editor are still visible in the cases.
 */
#include "core/irc/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

// Each text is put to all three checks, which shows where they part: "#chan,#other" and ":nick"
// are single tokens, yet neither a channel name nor a nickname.
TEST(Names, TokenChannelAndNicknameRules) {
    const struct {
        std::string text;
        bool token, channel, nickname;
    } cases[] = {
        {"", false, false, false},
        {"#chan", true, true, false},
        {"&local", true, true, false},
        {"chan", true, false, true},
        {"#chan,#other", true, false, false},
        {"nick name", false, false, false},
        {"nick\tname", false, false, false},
        {"nick\xC2\xA0name", false, false, false},      // U+00A0
        {"nick\xE3\x80\x80name", false, false, false},  // U+3000
        {"nick\xE2\x80\x8Bname", true, false, true},    // U+200B is allowed
        {"nick\xC2\x85", false, false, false},          // U+0085: space and control
        {"nick\x7F", false, false, false},
        {":nick", true, false, false},
        {"-nick", true, false, true},
        {"[nick]", true, false, true},
        {"nick:", true, false, true},
        {"irc.example.net", true, false, true},
        {"bad\xFF", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_single_token(c.text), c.token) << c.text;
        EXPECT_EQ(is_channel_name(c.text), c.channel) << c.text;
        EXPECT_EQ(is_valid_nickname(c.text), c.nickname) << c.text;
    }
}

// The length check runs on bytes before any comparison. "Nick" is too short for it, while
// "NickServ2" and the last case have nine bytes and are compared with "groupserv" alone.
TEST(Names, ServiceNicknames) {
    const struct {
        std::string_view nick;
        bool bot_mode;
        bool service;
    } cases[] = {
        {"nickserv", false, true},         {"NICKSERV", false, true},   {"NickServ", false, true},
        {"ChanServ", false, true},         {"SaslServ", false, true},   {"GroupServ", false, true},
        {"NickServ", true, false},         {"NickServ2", false, false}, {"Nick", false, false},
        {"nickser\xC5\xBF", false, false},  // a non-ASCII letter never matches
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_service_nickname(c.bot_mode, c.nick), c.service) << c.nick;
    }
}

TEST(Names, StripInvisibleCharacters) {
    const std::string rlo = "\xE2\x80\xAE", zwsp = "\xE2\x80\x8B";
    // 300 zero-width spaces between "ab" and "cd" show that dropped characters do not count: a
    // limit of 3 still reaches the "c".
    std::string many_zwsp;
    for (int i = 0; i < 300; ++i)
        many_zwsp += zwsp;
    // The NUL is added as a separate string because it would end a literal early. The last text is
    // split before "b", which would otherwise be read as one more hex digit of the escape.
    const struct {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {rlo + "abc" + zwsp + "def" + std::string(1, '\0'), 200, "abcdef"},
        {"abcdef", 3, "abc"},
        {"ab" + many_zwsp + "cd", 3, "abc"},
        {"  spaced  ", 200, "  spaced  "},
        {"abc", 0, ""},
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},  // the limit counts characters
        {"a\xEF\xBB\xBF\xD8\x9C\xE2\x81\xA6"
         "b",
         200, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_invisible_characters(c.text, c.limit), c.expected);
    }
}

}  // namespace
}  // namespace vorn
