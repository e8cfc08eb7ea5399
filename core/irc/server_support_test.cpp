/*
 * Feeds ISUPPORT values to the parse functions and to apply_support_token, then compares the
 * resulting record with the expected one, mostly from tables of input and result. Each table row
 * that changes a record begins with a fresh one holding the defaults, so rows can't affect each
 * other and an ignored value shows up as the default. Where a row lists several tokens, they are
 * applied in order to the same record. The readers detect_mute and status_target_channel are
 * checked the same way, and each failure prints the input of its row.
 */
#include "core/irc/server_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

// Pairs by index over the letters without looking at the other length, so `characters` must be at
// least as long as `modes`. It doesn't shorten to the smaller side as parse_prefix_value does.
std::vector<PrefixMode> prefixes_of(std::u32string_view modes, std::u32string_view characters) {
    std::vector<PrefixMode> prefixes;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        prefixes.push_back({modes[i], characters[i]});
    }
    return prefixes;
}

TEST(ServerSupport, StartsFromTheFixedDefaults) {
    const ServerSupport support = default_server_support();
    EXPECT_EQ(support.prefixes, prefixes_of(U"qaohv", U"~&@%+"));
    EXPECT_EQ(support.modes, default_mode_support());
    // The tables below rely on this 3: it is the per-line count expected wherever no MODES value
    // was applied.
    EXPECT_EQ(support.modes.per_line, 3u);
    EXPECT_FALSE(support.extban);
    EXPECT_FALSE(support.bot_mode);
    EXPECT_FALSE(bot_mode_announced(support));
    EXPECT_EQ(mode_support_of(support), default_mode_support());
}

// An empty expected list and default_prefixes() mean different things here: "()" replaces the list
// with nothing, whereas "(ov@+" is ignored. The "ö" row would fail if letters were paired byte by
// byte.
TEST(ServerSupport, ReadsPrefixValues) {
    const struct {
        std::string value;
        std::vector<PrefixMode> prefixes;
    } cases[] = {
        {"(ov)@+", prefixes_of(U"ov", U"@+")},
        {"(ohv)@+", prefixes_of(U"oh", U"@+")},
        {"(o)@+", prefixes_of(U"o", U"@")},
        {"()", {}},
        {"()@+", {}},
        {"(yqaohv)!~&@%+", prefixes_of(U"yqaohv", U"!~&@%+")},
        {"(ö)☆", prefixes_of(U"ö", U"☆")},
        // Unchanged: no "(" first, or no ")" after it.
        {"ov)@+", default_prefixes()},
        {"(ov@+", default_prefixes()},
        {"", default_prefixes()},
    };
    for (const auto& c : cases) {
        ServerSupport support;
        parse_prefix_value(support, c.value);
        EXPECT_EQ(support.prefixes, c.prefixes) << c.value;
    }
}

// The expected 3 at the end of each row shows that CHANMODES leaves the per-line count alone.
// ",,," has four empty groups and so empties the classes, while "beI,k" has only two and keeps the
// defaults.
TEST(ServerSupport, ReadsChannelModeClasses) {
    const struct {
        std::string value;
        ModeSupport modes;
    } cases[] = {
        {"b,k,l", {"b", "k", "l", "", 3}},
        {"beI,k,l,imnpst,XYZ", {"beI", "k", "l", "imnpst", 3}},
        {"beIq,kf,lj,CTcimnpst", {"beIq", "kf", "lj", "CTcimnpst", 3}},
        {",,,", {"", "", "", "", 3}},
        {"beI,k", default_mode_support()},
        {"beIklimnpst", default_mode_support()},
    };
    for (const auto& c : cases) {
        ServerSupport support;
        parse_chanmodes(support, c.value);
        EXPECT_EQ(support.modes, c.modes) << c.value;
    }
}

// Covers the name match, the returned flag and the fields for MODES, EXTBAN and BOT. Prefixes and
// mode classes aren't compared here, so the PREFIX and CHANMODES rows check mainly the flag, which
// is true even for the ignored "CHANMODES=b".
TEST(ServerSupport, AppliesTokensByExactName) {
    const struct {
        std::vector<std::string> tokens;
        bool changed;  // of the last token
        std::uint32_t per_line;
        std::optional<ExtendedBans> extban;
        std::optional<BotMode> bot;
    } cases[] = {
        {{"MODES=4"}, true, 4, {}, {}},
        {{"MODES=+12"}, true, 12, {}, {}},
        {{"MODES"}, true, 0, {}, {}},
        {{"MODES="}, true, 0, {}, {}},
        {{"MODES=x"}, true, 0, {}, {}},
        {{"MODES=++1"}, true, 0, {}, {}},
        {{"MODES=-1"}, true, 0, {}, {}},
        {{"MODES=4294967295"}, true, 4294967295u, {}, {}},
        {{"MODES=4294967296"}, true, 0, {}, {}},
        {{"MODES=99999999999999999999999"}, true, 0, {}, {}},
        {{"modes=4"}, false, 3, {}, {}},
        {{"MODESX=4"}, false, 3, {}, {}},
        {{"EXTBAN=~,qjncrRa"}, true, 3, ExtendedBans{"~", "qjncrRa"}, {}},
        {{"EXTBAN=,m"}, true, 3, ExtendedBans{"", "m"}, {}},
        {{"EXTBAN=$,a,b"}, true, 3, ExtendedBans{"$", "a,b"}, {}},
        {{"EXTBAN=~,q", "EXTBAN=~"}, true, 3, {}, {}},
        {{"BOT=B"}, false, 3, {}, BotMode{U'B'}},
        {{"BOT="}, false, 3, {}, BotMode{}},
        {{"BOT=é!"}, false, 3, {}, BotMode{U'é'}},
        {{"NETWORK=x", "CASEMAPPING=ascii"}, false, 3, {}, {}},
        {{"PREFIX=(ov)@+"}, true, 3, {}, {}},
        {{"CHANMODES=b"}, true, 3, {}, {}},
    };
    for (const auto& c : cases) {
        ServerSupport support;
        bool changed = false;
        for (const auto& token : c.tokens) {
            // Overwritten by each token, so only the last one's result is compared. The row with
            // two EXTBAN tokens uses this to show that the second removes what the first set.
            changed = apply_support_token(support, token);
        }
        // back() needs a token to name, so a row in this table must not have an empty token list.
        EXPECT_EQ(changed, c.changed) << c.tokens.back();
        EXPECT_EQ(support.modes.per_line, c.per_line) << c.tokens.back();
        EXPECT_EQ(support.extban, c.extban) << c.tokens.back();
        EXPECT_EQ(support.bot_mode, c.bot) << c.tokens.back();
    }
}

// CHANMODES comes after MODES=6 on purpose: the 6 must survive the new classes. The prefixes set
// first must likewise outlast the three later tokens.
TEST(ServerSupport, LaterTokensReplaceOnlyWhatTheyName) {
    ServerSupport support;
    apply_support_token(support, "PREFIX=(ov)@+");
    apply_support_token(support, "MODES=6");
    apply_support_token(support, "CHANMODES=beIq,k,l,imnpst");
    apply_support_token(support, "BOT=B");
    EXPECT_EQ(support.prefixes, prefixes_of(U"ov", U"@+"));
    EXPECT_EQ(support.modes, (ModeSupport{"beIq", "k", "l", "imnpst", 6}));
    EXPECT_TRUE(bot_mode_announced(support));
}

// The rows without a PREFIX token keep "q" as a status, which is why the same CHANMODES gives a
// "q" mute only together with "PREFIX=(ov)@+". Where a "q" list and "EXTBAN=~,q" are both usable,
// the list wins.
TEST(ServerSupport, DetectsHowToMute) {
    const struct {
        std::vector<std::string> tokens;
        std::optional<MuteMode> mute;
    } cases[] = {
        {{}, std::nullopt},
        {{"EXTBAN=~,qjncrRa"}, MuteMode{U'b', "~q:"}},
        {{"EXTBAN=~,jncrRa"}, std::nullopt},
        {{"EXTBAN=,m"}, MuteMode{U'b', "m:"}},
        {{"EXTBAN=,q"}, std::nullopt},
        {{"EXTBAN=$,a"}, std::nullopt},
        {{"EXTBAN=$,qm"}, std::nullopt},
        {{"EXTBAN=~"}, std::nullopt},
        {{"CHANMODES=beIq,k,l,imnpst", "PREFIX=(ov)@+"}, MuteMode{U'q', ""}},
        {{"CHANMODES=beIq,k,l,imnpst", "PREFIX=(ov)@+", "EXTBAN=~,q"}, MuteMode{U'q', ""}},
        // q is the owner status here, so the list is not a quiet list.
        {{"CHANMODES=beIq,k,l,imnpst"}, std::nullopt},
        {{"CHANMODES=beIq,k,l,imnpst", "EXTBAN=~,q"}, MuteMode{U'b', "~q:"}},
    };
    for (const auto& c : cases) {
        ServerSupport support;
        // detect_mute runs after the last token and reads only the finished record, so the order
        // of the tokens in these rows doesn't matter.
        for (const auto& token : c.tokens) {
            apply_support_token(support, token);
        }
        EXPECT_EQ(detect_mute(support), c.mute) << testing::PrintToString(c.tokens);
    }
}

// "@ #chan" stops at the blank: the starts are 0 and 1, and neither remaining text begins with a
// channel character. "!#chan" fails at once, as "!" is not among the default prefixes.
TEST(ServerSupport, FindsTheChannelOfAStatusTarget) {
    const auto defaults = default_prefixes();
    const struct {
        std::string target;
        std::string channel;
    } cases[] = {
        {"@#chan", "#chan"},
        {"~&@%+#a", "#a"},
        {"#chan", "#chan"},
        {"&local", "&local"},
        {"@&local", "&local"},
        {"+@#x", "#x"},
        {"@nick", ""},
        {"@@", ""},
        {"&", "&"},
        {"", ""},
        {"nick", ""},
        {"!#chan", ""},
        {"@ #chan", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_target_channel(defaults, c.target), c.channel) << c.target;
    }
    // Only the server's own prefixes are skipped.
    EXPECT_EQ(status_target_channel(prefixes_of(U"ov", U"@+"), "~#a"), "");
    // With no prefixes only the whole target is tried, and "@#a" doesn't begin a channel.
    EXPECT_EQ(status_target_channel({}, "@#a"), "");
    // "&" as a prefix character and a channel type: it is taken as a prefix.
    EXPECT_EQ(status_target_channel(defaults, "&#a"), "#a");
}

}  // namespace
}  // namespace vorn
