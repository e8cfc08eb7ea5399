/*
 * Checks the translation of saved on-connect entries by running tables of entry and expected step
 * through translate_command. Steps are compared as whole variants, so the right text in the wrong
 * kind of step still fails. Refusal sentences are compared word for word, which means that
 * rewording one in the translation needs the same change here. The last test calls
 * split_target_and_text directly, because its Result carries an error where translate_command
 * would give an error step.
 */
#include "core/irc/slash_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

struct Case {
    std::string entry;
    OnConnectStep step;
};

// The helpers return the variant rather than the bare alternative, so rows of one table can mix
// lines, delays and errors.
OnConnectStep line(std::string text) {
    return OnConnectLine{std::move(text)};
}
OnConnectStep error(std::string text) {
    return OnConnectError{std::move(text)};
}
OnConnectStep delay(int seconds) {
    return OnConnectDelay{std::chrono::seconds(seconds)};
}

// EXPECT lets the remaining rows run after a mismatch, and the brackets make leading or trailing
// spaces of the failing entry visible.
void expect_translations(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(translate_command(c.entry), c.step) << "entry: [" << c.entry << "]";
    }
}

// The slash must be the very first character: a leading space is not trimmed away, so " /join #a"
// is refused as well.
TEST(TranslateCommand, RefusesEntriesWithoutSlash) {
    expect_translations({
        {"", error("Start each command with /.")},
        {"join #a", error("Start each command with /.")},
        {" /join #a", error("Start each command with /.")},
    });
}

// The gap before a free text is dropped but its end is kept: "/part #a   bye now " gives "PART #a
// :bye now ". A text of nothing but whitespace counts as absent, so no empty ":" parameter is
// sent. Missing arguments are no error here; "/join" alone even keeps the space after JOIN.
TEST(TranslateCommand, JoinPartTopicKickAway) {
    expect_translations({
        {"/join #a", line("JOIN #a")},
        {"/JOIN #a", line("JOIN #a")},
        {"/j #a,#b key", line("JOIN #a,#b key")},
        {"/join", line("JOIN ")},
        {"/join    #a", line("JOIN #a")},
        {"/part #a", line("PART #a")},
        {"/leave #a see you", line("PART #a :see you")},
        {"/part #a   bye now ", line("PART #a :bye now ")},
        {"/topic #a", line("TOPIC #a")},
        {"/topic #a  new topic", line("TOPIC #a :new topic")},
        {"/kick #a bob", line("KICK #a bob")},
        {"/kick #a bob go away", line("KICK #a bob :go away")},
        {"/kick #a bob    go away", line("KICK #a bob :go away")},
        {"/kick #a bob   ", line("KICK #a bob")},
        {"/kick #a", line("KICK #a")},
        {"/away", line("AWAY")},
        {"/away   ", line("AWAY")},
        {"/away lunch ", line("AWAY :lunch ")},
        // Leading whitespace of the arguments is any Unicode whitespace.
        {"/away \u3000\u00a0", line("AWAY")},
        {"/topic #a \u2003new", line("TOPIC #a :new")},
    });
}

// The refusal names the command the user typed, in lower case, not the IRC command it maps to:
// "/QUERY" is reported as /query, never as PRIVMSG.
TEST(TranslateCommand, MessagesNeedTargetAndText) {
    expect_translations({
        {"/msg NickServ help register", line("PRIVMSG NickServ :help register")},
        {"/Query bob hi", line("PRIVMSG bob :hi")},
        {"/privmsg #a   spaced out", line("PRIVMSG #a :spaced out")},
        {"/notice bob ping", line("NOTICE bob :ping")},
        {"/msg NickServ", error("/msg needs a target and a message.")},
        {"/msg NickServ    ", error("/msg needs a target and a message.")},
        {"/QUERY", error("/query needs a target and a message.")},
        {"/privmsg x", error("/privmsg needs a target and a message.")},
        {"/notice", error("/notice needs a target and a message.")},
    });
}

// The first character of the /mode argument decides: "+iw" becomes a user-modes step, while "bob
// +i" starts with a target and goes out as a MODE line.
TEST(TranslateCommand, RawLinesAndModes) {
    expect_translations({
        {"/quote PRIVMSG x :y", line("PRIVMSG x :y")},
        {"/raw CAP LS", line("CAP LS")},
        {"/raw   ", error("/raw needs a line to send.")},
        {"/QUOTE", error("/quote needs a line to send.")},
        {"/mode +iw", OnConnectUserModes{"+iw"}},
        {"/mode -x", OnConnectUserModes{"-x"}},
        {"/mode bob +i", line("MODE bob +i")},
        {"/mode #chan +m", line("MODE #chan +m")},
        {"/mode", line("MODE")},
    });
}

// One plus sign, leading zeros and surrounding spaces are accepted, so "  007  " means 7. A number
// too long for an integer gets the same refusal as 61 instead of wrapping into the range.
TEST(TranslateCommand, DelayTakesOneToSixtySeconds) {
    const OnConnectStep refused = error("/delay takes 1 to 60 seconds.");
    expect_translations({
        {"/delay 60", delay(60)},
        {"/delay +5", delay(5)},
        {"/delay 1", delay(1)},
        {"/delay   007  ", delay(7)},
        {"/delay 0", refused},
        {"/delay 61", refused},
        {"/delay -1", refused},
        {"/delay 1.5", refused},
        {"/delay", refused},
        {"/delay +", refused},
        {"/delay ++5", refused},
        {"/delay 5s", refused},
        {"/delay 99999999999999999999999999", refused},
    });
}

// The whole name up to the space is matched, so "/notice+" is refused although "/notice" is
// translated.
TEST(TranslateCommand, RefusesInterfaceOnlyCommands) {
    expect_translations({
        {"/Quit bye", error("/quit cannot run on connect.")},
        {"/ME waves", error("/me cannot run on connect.")},
        {"/Disconnect", error("/disconnect cannot run on connect.")},
        {"/ame hi", error("/ame cannot run on connect.")},
        {"/list", error("/list cannot run on connect.")},
        {"/ctcp bob VERSION", error("/ctcp cannot run on connect.")},
        {"/keyx bob", error("/keyx cannot run on connect.")},
        {"/clear", error("/clear cannot run on connect.")},
        {"/ignore bob", error("/ignore cannot run on connect.")},
        {"/unignore bob", error("/unignore cannot run on connect.")},
        {"/setkey #a k", error("/setkey cannot run on connect.")},
        {"/delkey #a", error("/delkey cannot run on connect.")},
        {"/showkey #a", error("/showkey cannot run on connect.")},
        {"/NOTICE+ bob hi", error("/notice+ cannot run on connect.")},
    });
}

// Arguments pass through untouched, including double and trailing spaces, and a command without
// arguments gets no trailing space.
TEST(TranslateCommand, PassesOtherCommandsWithUpperCasedName) {
    expect_translations({
        {"/whois bob", line("WHOIS bob")},
        {"/names", line("NAMES")},
        {"/Oper me  secret ", line("OPER me  secret ")},
        {"/cs identify pw", line("CS identify pw")},
        // Only ASCII letters change case.
        {"/über x", line("üBER x")},
    });
}

// ASSERT guards each access, since a Result holds either the value or the error. Only the gap
// between target and text is dropped; the trailing space stays.
TEST(SplitTargetAndText, SplitsAtFirstSpace) {
    const auto split = split_target_and_text("msg", "bob   hello there ");
    ASSERT_TRUE(split);
    EXPECT_EQ(*split, (TargetAndText{"bob", "hello there "}));

    const auto missing = split_target_and_text("notice", "bob");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "/notice needs a target and a message.");
}

}  // namespace
}  // namespace vorn
