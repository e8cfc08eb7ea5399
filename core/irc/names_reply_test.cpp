/*
 * Checks how NAMES entries become members: single entries first, then the prefixes a server
 * announces, the marking of services as bots, and whole lines read up to a limit. Expected members
 * are compared as complete values, so a stray mode, user or host fails a case as surely as a wrong
 * nickname.
 */
#include "core/irc/names_reply.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

// The initializer is positional and must follow the field order of Member. Arguments left out
// stand for parts the entry does not carry.
Member reply_member(std::string nickname, std::string modes = "", std::string user = "",
                    std::string host = "", bool bot = false) {
    return Member{
        std::move(nickname), std::move(modes), std::move(user), std::move(host), false, bot, ""};
}

TEST(NamesReply, ReadsOneEntry) {
    const struct {
        std::string entry;
        std::optional<Member> result;
    } cases[] = {
        {"@+alice!u@h1", reply_member("alice", "ov", "u", "h1")},
        {"+@alice", reply_member("alice", "vo")},
        {"alice", reply_member("alice")},
        {"~&@%+boss", reply_member("boss", "qaohv")},
        {"bob!x", reply_member("bob", "", "x")},
        {"bob!x@", reply_member("bob", "", "x")},
        {"bob!@h", reply_member("bob", "", "", "h")},
        {"bob!u@h@i", reply_member("bob", "", "u", "h@i")},
        {"bob!u!v@h", reply_member("bob", "", "u!v", "h")},
        {"a@b", reply_member("a@b")},
        {"@", std::nullopt},
        {"", std::nullopt},
        {"@!u@h", std::nullopt},
        {"!u@h", std::nullopt},
    };
    const auto prefixes = default_prefixes();
    // The cases where "@" comes after the nickname matter most: "a@b" has no "!", so the whole
    // text is the nickname, and "bob!x@" reads the same as "bob!x" because an empty host and an
    // absent one are not told apart.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_names_entry(prefixes, false, c.entry), c.result) << c.entry;
    }
}

TEST(NamesReply, TakesOnlyTheServersPrefixes) {
    ServerSupport support;
    // "~" is not announced here, so it ends the run of prefixes and stays in the nickname, even
    // after a real prefix as in "@~alice".
    parse_prefix_value(support, "(ov)@+");
    EXPECT_EQ(parse_names_entry(support.prefixes, false, "~alice"), reply_member("~alice"));
    EXPECT_EQ(parse_names_entry(support.prefixes, false, "@~alice"), reply_member("~alice", "o"));
    // The star takes three bytes in UTF-8 and the mode letter two, so this passes only if prefixes
    // are matched and modes written by code point.
    parse_prefix_value(support, "(öv)☆+");
    EXPECT_EQ(parse_names_entry(support.prefixes, false, "☆+x"), reply_member("x", "öv"));
    // Two modes shown by one character: the first one counts.
    const std::vector<PrefixMode> shared = {{U'y', U'@'}, {U'o', U'@'}};
    EXPECT_EQ(prefix_modes_of(shared, "@@"), "yy");
    EXPECT_EQ(prefix_modes_of(default_prefixes(), "+x@"), "vo");
}

TEST(NamesReply, MarksServicesAsBotsOnlyWithoutABotMode) {
    const struct {
        std::string entry;
        bool announced;
        bool bot;
    } cases[] = {
        {"ChanServ", false, true}, {"@ChanServ!s@services", false, true}, {"ChanServ", true, false},
        {"NICKSERV", false, true}, {"ChanServer", false, false},          {"alice", false, false},
    };
    for (const auto& c : cases) {
        const auto read = parse_names_entry(default_prefixes(), c.announced, c.entry);
        ASSERT_TRUE(read) << c.entry;
        EXPECT_EQ(read->bot, c.bot) << c.entry;
    }
    ServerSupport support;
    // With the bot mode announced through the support tokens, parse_names_list must pass that on
    // to each entry, and ChanServ is not marked.
    apply_support_token(support, "BOT=");
    MemberList members;
    parse_names_list(support, members, "ChanServ", 10);
    EXPECT_FALSE(members.members().at(0).bot);
}

// Empty pieces and bare prefixes must not use up the limit: "@ + alice" with a limit of 1 still
// reaches alice.
TEST(NamesReply, AppendsALineUpToTheLimit) {
    const struct {
        std::string names;
        std::size_t limit;
        std::vector<std::string> nicknames;
    } cases[] = {
        {" alice  bob ", 10, {"alice", "bob"}},
        {" alice  bob ", 1, {"alice"}},
        {"alice bob", 0, {}},
        {"", 5, {}},
        {"@ + alice", 1, {"alice"}},
        {"a b c d", 3, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        MemberList members;
        // A member present beforehand shows that the line is appended to the list and that the
        // limit counts only new members. It is taken off the front again before the comparison.
        members.push_back(reply_member("already"));
        parse_names_list(ServerSupport{}, members, c.names, c.limit);
        std::vector<std::string> nicknames;
        for (const Member& m : members.members()) {
            nicknames.push_back(m.nickname);
        }
        nicknames.erase(nicknames.begin());
        EXPECT_EQ(nicknames, c.nicknames) << c.names << " / " << c.limit;
    }
}

}  // namespace
}  // namespace vorn
