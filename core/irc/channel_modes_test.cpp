/*
 * Feeds mode lines through the three readers and checks that each keeps its own changes while
 * agreeing with the others on which argument belongs to which letter. Most tables run against a
 * default ServerSupport; the announced-classes test builds its own from support tokens and gives
 * the same line to several readers. Changes to a channel's modes are checked by both the returned
 * flag and the map left behind, since a refused line must leave the map as it was.
 */
#include "core/irc/channel_modes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

using Tokens = std::vector<std::string>;

// Applies the tokens in order on top of a default ServerSupport, so whatever they don't announce
// keeps its default. The overlapping case below depends on this: it announces CHANMODES alone and
// still expects o to be a status.
ServerSupport support_with(const std::vector<std::string>& announcements) {
    ServerSupport support;
    for (const auto& token : announcements) {
        apply_support_token(support, token);
    }
    return support;
}

TEST(ChannelModes, ReadsMemberStatusChanges) {
    const struct {
        Tokens tokens;
        std::vector<ModeChange> changes;
    } cases[] = {
        {{"+ov-v", "alice", "bob", "carol"},
         {{U'o', true, "alice"}, {U'v', true, "bob"}, {U'v', false, "carol"}}},
        {{"+o"}, {}},
        {{"+bo", "*!*@h", "alice"}, {{U'o', true, "alice"}}},
        // "l" takes its argument only when set, "k" always.
        {{"-lk+o", "key", "alice"}, {{U'o', true, "alice"}}},
        {{"+lo", "10", "alice"}, {{U'o', true, "alice"}}},
        {{"+imo", "alice"}, {{U'o', true, "alice"}}},
        {{"+oo", "alice"}, {{U'o', true, "alice"}}},
        {{"q", "owner"}, {{U'q', true, "owner"}}},
        {{"--+-v", "x"}, {{U'v', false, "x"}}},
        {{}, {}},
        {{""}, {}},
    };
    // The rows rely on the default classes: o, v and q as statuses, b as a list, k with an
    // argument under both signs and l with one only when set. Changing those defaults changes the
    // expected results here.
    const ServerSupport support;
    for (const auto& c : cases) {
        EXPECT_EQ(parse_member_mode_changes(support, c.tokens), c.changes)
            << testing::PrintToString(c.tokens);
    }
}

// In "+bbo" with the single mask "a", the second b finds nothing left and ends the walk, but the
// change already read is kept. In "+kb" with "key", k consumes the only argument, so b has none
// and the result is empty.
TEST(ChannelModes, ReadsListChangesUpToAMissingMask) {
    const struct {
        Tokens tokens;
        std::vector<ModeChange> changes;
    } cases[] = {
        {{"+bk-l", "*!*@host", "key"}, {{U'b', true, "*!*@host"}}},
        {{"+b"}, {}},
        {{"+b-eI", "a", "b", "c"}, {{U'b', true, "a"}, {U'e', false, "b"}, {U'I', false, "c"}}},
        {{"+ob", "alice", "m"}, {{U'b', true, "m"}}},
        // The walk stops at the first list letter without a mask.
        {{"+bbo", "a"}, {{U'b', true, "a"}}},
        {{"+kb", "key"}, {}},
    };
    const ServerSupport support;
    for (const auto& c : cases) {
        EXPECT_EQ(parse_list_mode_changes(support, c.tokens), c.changes)
            << testing::PrintToString(c.tokens);
    }
}

TEST(ChannelModes, FollowsTheAnnouncedClasses) {
    // q is a list here and no longer a status; f takes an argument always,
    // j when set.
    const ServerSupport support = support_with({"PREFIX=(ov)@+", "CHANMODES=beIq,kf,lj,CTcimnpst"});
    // Each letter here takes one argument in turn: q "*!*@q", f "[5j]:10", j "3:5", o "alice" and
    // v "bob". A wrong class for any of the first three would shift the nicknames.
    const Tokens tokens = {"+qfjov", "*!*@q", "[5j]:10", "3:5", "alice", "bob"};
    EXPECT_EQ(parse_member_mode_changes(support, tokens),
              (std::vector<ModeChange>{{U'o', true, "alice"}, {U'v', true, "bob"}}));
    EXPECT_EQ(parse_list_mode_changes(support, tokens),
              (std::vector<ModeChange>{{U'q', true, "*!*@q"}}));
    ChannelModeMap modes;
    EXPECT_TRUE(apply_channel_mode_change(support, modes, tokens, ModeStrictness::Strict));
    // q, o and v used up their arguments but leave no entry, as lists and member statuses are not
    // part of this map.
    EXPECT_EQ(modes, (ChannelModeMap{{U'f', "[5j]:10"}, {U'j', "3:5"}}));

    // A status letter that is also in a class stays a status.
    const ServerSupport overlapping = support_with({"CHANMODES=o,,,"});
    EXPECT_EQ(parse_member_mode_changes(overlapping, Tokens{"+o", "x"}),
              (std::vector<ModeChange>{{U'o', true, "x"}}));
    // The list reader must see o as a status as well, or one change would be reported by both
    // readers.
    EXPECT_TRUE(parse_list_mode_changes(overlapping, Tokens{"+o", "x"}).empty());

    // Letters outside ASCII are whole letters.
    const ServerSupport wide = support_with({"PREFIX=(ö)☆", "CHANMODES=ä,,,"});
    // ä has to consume "mask" as one letter for ö to receive "nick"; both take more than one byte
    // in UTF-8, so a walk by bytes would match neither class.
    EXPECT_EQ(parse_member_mode_changes(wide, Tokens{"+äö", "mask", "nick"}),
              (std::vector<ModeChange>{{U'ö', true, "nick"}}));
    EXPECT_EQ(parse_list_mode_changes(wide, Tokens{"+äö", "mask", "nick"}),
              (std::vector<ModeChange>{{U'ä', true, "mask"}}));
}

// Where `applied` is false, `after` equals `before`. "+il" shows why both are checked: i is valid
// by itself, yet it must not survive the failure of l. The lenient rows store an empty text for
// the missing argument, or pass over a list letter such as b and go on.
TEST(ChannelModes, AppliesChannelModeChanges) {
    const struct {
        ChannelModeMap before;
        Tokens tokens;
        ModeStrictness strictness;
        bool applied;
        ChannelModeMap after;
    } cases[] = {
        {{{U'l', "5"}},
         {"+bk-l", "*!*@host", "key"},
         ModeStrictness::Strict,
         true,
         {{U'k', "key"}}},
        {{{U'k', "old"}}, {"-k"}, ModeStrictness::Strict, false, {{U'k', "old"}}},
        {{{U'k', "old"}}, {"-k", "x"}, ModeStrictness::Strict, true, {}},
        {{{U'k', "old"}}, {"+k", "new"}, ModeStrictness::Strict, true, {{U'k', "new"}}},
        {{}, {"+kl"}, ModeStrictness::Lenient, true, {{U'k', ""}, {U'l', ""}}},
        {{}, {"+imnt-m"}, ModeStrictness::Strict, true, {{U'i', ""}, {U'n', ""}, {U't', ""}}},
        {{{U'l', "5"}}, {"-l", "ignored"}, ModeStrictness::Strict, true, {}},
        {{}, {"+l"}, ModeStrictness::Strict, false, {}},
        {{}, {"+il"}, ModeStrictness::Strict, false, {}},
        {{}, {"+xyz"}, ModeStrictness::Strict, true, {{U'x', ""}, {U'y', ""}, {U'z', ""}}},
        // Status and list letters only consume their arguments.
        {{}, {"+ovbk", "a", "b", "c", "key"}, ModeStrictness::Strict, true, {{U'k', "key"}}},
        {{}, {"+o"}, ModeStrictness::Strict, false, {}},
        {{}, {"+bi"}, ModeStrictness::Lenient, true, {{U'i', ""}}},
        {{{U'i', ""}},
         {"+m", "left", "over"},
         ModeStrictness::Strict,
         true,
         {{U'i', ""}, {U'm', ""}}},
        {{{U'i', ""}}, {}, ModeStrictness::Strict, true, {{U'i', ""}}},
    };
    const ServerSupport support;
    for (const auto& c : cases) {
        // The call changes the map in place and the rows are const, so each row works on its own
        // copy.
        ChannelModeMap modes = c.before;
        EXPECT_EQ(apply_channel_mode_change(support, modes, c.tokens, c.strictness), c.applied)
            << testing::PrintToString(c.tokens);
        EXPECT_EQ(modes, c.after) << testing::PrintToString(c.tokens);
    }
}

TEST(ChannelModes, ListsModesByLetter) {
    // Of these four letters only k takes an argument under the default classes, so "secret" goes
    // to k although it is the last letter.
    ChannelModeMap modes;
    ASSERT_TRUE(apply_channel_mode_change(ServerSupport{}, modes, Tokens{"+tCnk", "secret"},
                                          ModeStrictness::Strict));
    // The order is by code point, not by position in the line: "C" (0x43) comes before the
    // lower-case letters, and t, set first, comes last.
    EXPECT_EQ(channel_mode_list(modes),
              (std::vector<ChannelMode>{{U'C', ""}, {U'k', "secret"}, {U'n', ""}, {U't', ""}}));
    EXPECT_TRUE(channel_mode_list({}).empty());
}

}  // namespace
}  // namespace vorn
