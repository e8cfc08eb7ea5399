// Mention and monitor matching: text normalisation, whole-word search with
// Unicode lower-case mappings, scopes and the rule order.
#include "core/rules/mention_matching.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Builds the context for one case. The nickname comes first because it varies most; the rest
// defaults to bob writing in #a on Home under Rfc1459. To choose another mapping, a caller has to
// spell out every argument before it.
RuleContext context_for(std::string nickname, std::string channel = "#a",
                        std::string sender = "bob", std::string server = "Home",
                        Casemapping mapping = Casemapping::Rfc1459) {
    return RuleContext{std::move(server), std::move(channel), std::move(sender),
                       std::move(nickname), mapping};
}

// Checks the exact normalised text. The literals are split after a hex escape because C++ lets
// such an escape swallow every hex digit that follows: the A and C of ACTION would otherwise
// become part of \x01.
TEST(MentionMatching, NormalisesActionsFormattingAndLinks) {
    struct Case {
        std::string text;
        std::string normalised;
    };
    const Case cases[] = {
        {"\x01"
         "ACTION waves\x01",
         "waves"},
        {"\x01"
         "ACTION waves",
         "\x01"
         "ACTION waves"},
        {"\x01"
         "ACTION \x01",
         ""},
        {"\x01"
         "ACTION\x01",
         "\x01"
         "ACTION\x01"},
        {"\x02"
         "an\x02"
         "n\x1D\x1E\x1F\x11\x16\x0F",
         "ann"},
        {"x\x03"
         "12,04ann",
         "xann"},
        {" \x03"
         "12,04ann",
         " ann"},
        {"\x03,5ann", ",5ann"},
        {"\x03"
         "123",
         "3"},
        {"\x03"
         "1,x",
         ",x"},
        {"\x03"
         "1,234",
         "4"},
        {"\x04"
         "FF00FF,00FF00ann",
         "ann"},
        {"\x04,abcdefg", "g"},
        {"\x04"
         "1234567",
         "7"},
        {"\x04,", ","},
        {"see:http://x/ann now", "see:" + std::string(12, ' ') + " now"},
        {"a  HTTPS://Ann b", "a" + std::string(14, ' ') + "b"},
        {"Keep CASE", "Keep CASE"},
        {"x http:/ y", "x http:/ y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalise_mention_text(c.text), c.normalised) << c.text;
        // Runs on the raw text, not the normalised one, since only the link blanking keeps the
        // length; unwrapping and stripping shorten it.
        EXPECT_EQ(mention_words(c.text).size(), c.text.size());
    }
}

// Keep spares the 0x04 colours alone: the trailing 0x02 is still removed.
TEST(MentionMatching, ChannelListSearchKeepsHexColours) {
    const std::string text =
        "\x04"
        "FF00FF,00FF00ann\x02";
    EXPECT_EQ(strip_formatting(text, HexColours::Keep),
              "\x04"
              "FF00FF,00FF00ann");
}

// Each case goes straight to the word search, without normalisation, so the rows show only
// trimming, word borders and letter case.
TEST(MentionMatching, FindsWholeWordsCharacterByCharacter) {
    struct Case {
        std::string text;
        std::string pattern;
        bool case_insensitive;
        bool matches;
    };
    // Underscores, digits and letters such as é continue a word; brackets, a dash or the invalid
    // byte 0xFF end it. A failed place does not end the search: xann ann still matches at its
    // second word. A pattern of blanks trims to nothing and matches nothing. Case is compared
    // through lower-case mappings: the Kelvin sign lowers to k, but ß stays one character and
    // never equals ss, and İ lowers to i plus a combining dot, which is not a plain i.
    const Case cases[] = {
        {"hi ann!", "Ann", true, true},
        {"annie", "ann", true, false},
        {"_ann", "ann", true, false},
        {"ann_", "ann", true, false},
        {"ann2", "ann", true, false},
        {"2ann", "ann", true, false},
        {"(ann)", "ann", true, true},
        {"ann ann_", "ann", true, true},
        {"xann ann", "ann", true, true},
        {"we deploy now", " deploy ", false, true},
        {"anything", " \t ", true, false},
        {"build", "Build", false, false},
        {"build", "Build", true, true},
        {"straße", "STRASSE", true, false},
        {"STRASSE", "straße", true, false},
        {"ÄRGER da", "ärger", true, true},
        {"ÄRGER da", "ärger", false, false},
        {"éann", "ann", true, false},
        {"\xE2\x84\xAA"
         "elvin",
         "kelvin", true, true},
        {"İ", "i", true, false},
        {"a—ann", "ann", true, true},
        {"", "ann", true, false},
        {"an", "ann", true, false},
        {"\xFF"
         "ann",
         "ann", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(word_rule_matches(c.text, c.pattern, c.case_insensitive), c.matches)
            << c.text << " / " << c.pattern;
    }
}

// Default rules hold no word rules and two empty scopes, so the nickname alone decides, and an
// empty nickname gives no mention.
TEST(MentionMatching, DefaultRulesMatchTheOwnNickname) {
    const MentionRules rules;
    struct Case {
        std::string nickname;
        std::string text;
        bool mention;
    };
    // The nickname action shows why unwrapping comes first: in a whole ACTION the keyword is gone
    // before the search, while in an unterminated one it is ordinary text and counts.
    const Case cases[] = {
        {"Ann", "hi ann!", true},
        {"Ann", "annie", false},
        {"Ann",
         "\x02"
         "an\x02"
         "n",
         true},
        {"Ann",
         "\x01"
         "ACTION waves at ann\x01",
         true},
        {"action",
         "\x01"
         "ACTION waves\x01",
         false},
        {"action",
         "\x01"
         "ACTION waves",
         true},
        {"Ann", "see:http://ann", false},
        {"Ann", "see:HTTP://ann", false},
        {"Ann", "ann: see http://x", true},
        {"", "hi ann", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_mention(rules, context_for(c.nickname), c.text), c.mention) << c.text;
    }
}

TEST(MentionMatching, RulesApplyByScopeAndOrder) {
    MentionRules only_alice;
    // The exclude scope covers every channel, so the rule is off except where the include scope
    // matches. The sender Alice folds to alice and gets through; bob does not.
    only_alice.nickname.exclude.channels = {"*"};
    only_alice.nickname.include.criteria = {Criterion{{"alice"}, {}, ""}};
    EXPECT_TRUE(is_mention(only_alice, context_for("ann", "#a", "Alice"), "hi ann"));
    EXPECT_FALSE(is_mention(only_alice, context_for("ann", "#a", "bob"), "hi ann"));

    // An include scope does not narrow a rule by itself: #b is not included, but the empty exclude
    // scope does not match it either, so the rule applies.
    MentionRules include_alone;
    include_alone.nickname.include.channels = {"#a"};
    EXPECT_TRUE(is_mention(include_alone, context_for("ann", "#b"), "hi ann"));

    MentionRules case_sensitive;
    case_sensitive.nickname.case_insensitive = false;
    EXPECT_FALSE(is_mention(case_sensitive, context_for("Ann"), "hi ann"));
    EXPECT_TRUE(is_mention(case_sensitive, context_for("Ann"), "hi Ann"));

    // Word rules still run without an own nickname, in list order, each
    // within its own scope.
    MentionRules words;
    // Excluding every server switches this rule off, so its word deploy is not found even though
    // the text holds it.
    WordRule elsewhere;
    elsewhere.words = {"deploy"};
    elsewhere.exclude.servers = {"*"};
    WordRule here;
    // The first word is absent from the text and the second differs in case, so the match needs
    // both the walk through the list and the flag set below.
    here.words = {"nothing", "Release"};
    here.case_insensitive = true;
    words.matches = {elsewhere, here};
    EXPECT_FALSE(is_mention(words, context_for(""), "deploy now"));
    EXPECT_TRUE(is_mention(words, context_for(""), "the release is out"));
}

TEST(MentionMatching, ScopesCompareNamesUnderTheCasemapping) {
    // Server names are compared exactly, even under a mapping that folds letters: home is not
    // Home.
    Inclusivities servers;
    servers.servers = {"Home"};
    EXPECT_FALSE(scope_matches(servers, context_for("", "#a", "bob", "home")));
    EXPECT_TRUE(scope_matches(servers, context_for("", "#a", "bob", "Home")));

    // Rfc1459 treats [ and { as one letter in two cases, so #Ann[ and #ann{ are the same channel;
    // Ascii folds only A to Z and keeps them apart.
    Inclusivities channels;
    channels.channels = {"#Ann["};
    EXPECT_TRUE(scope_matches(channels, context_for("", "#ann{")));
    EXPECT_FALSE(
        scope_matches(channels, context_for("", "#ann{", "bob", "Home", Casemapping::Ascii)));

    Inclusivities server_only;
    server_only.criteria = {Criterion{{}, {}, "Home"}};
    EXPECT_TRUE(scope_matches(server_only, context_for("", "#x", "anyone")));
    // A criterion with every part empty matches nothing; if it matched everything, a blank entry
    // in an exclude list would switch its rule off everywhere.
    Inclusivities empty_criterion;
    empty_criterion.criteria = {Criterion{}};
    EXPECT_FALSE(scope_matches(empty_criterion, context_for("", "#x")));
    // The star is a wildcard in lists only. In a criterion's server it is an ordinary name,
    // compared with Home.
    Inclusivities star_server_criterion;
    star_server_criterion.criteria = {Criterion{{}, {}, "*"}};
    EXPECT_FALSE(scope_matches(star_server_criterion, context_for("", "#x")));
    EXPECT_FALSE(scope_matches(Inclusivities{}, context_for("ann")));

    // A star counts at any place in the list. Entries are not trimmed, so a leading space makes a
    // different name.
    EXPECT_TRUE(wildcard_list_match({"x", "*"}, "anything", Casemapping::Ascii));
    EXPECT_FALSE(wildcard_list_match({" #a"}, "#a", Casemapping::Ascii));
}

TEST(MentionMatching, MonitorRulesDecidePerChannel) {
    EXPECT_TRUE(channel_is_monitored(MonitorRules{}, context_for("", "#a")));

    MonitorRules none;
    none.exclude.servers = {"*"};
    EXPECT_FALSE(channel_is_monitored(none, context_for("", "#a")));
    // The exclude scope still matches every server here, so #a is monitored through the include
    // scope alone, while #b stays out.
    none.include.channels = {"#A"};
    EXPECT_TRUE(channel_is_monitored(none, context_for("", "#a")));
    EXPECT_FALSE(channel_is_monitored(none, context_for("", "#b")));

    // Senders are not known to the monitor: a users list matches only
    // through "*" or an empty entry.
    MonitorRules by_user;
    // With every channel excluded, the result hangs on the include criterion. The context names
    // bob as sender on purpose: even so, a users list holding bob does not match.
    by_user.exclude.channels = {"*"};
    by_user.include.criteria = {Criterion{{"bob"}, {}, ""}};
    EXPECT_FALSE(channel_is_monitored(by_user, context_for("me", "#a", "bob")));
    by_user.include.criteria = {Criterion{{""}, {}, ""}};
    EXPECT_TRUE(channel_is_monitored(by_user, context_for("me", "#a", "bob")));
}

}  // namespace
}  // namespace vorn
