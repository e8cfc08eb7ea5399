// A fresh server state and the words of its status.
#include "core/irc/session_state.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SessionStateTest, FreshStateHoldsOnlyNicknameAndCasemapping) {
    const Casemapping mappings[] = {Casemapping::Ascii, Casemapping::Rfc1459,
                                    Casemapping::Rfc1459Strict};
    // Running several mappings proves that the argument is stored: a state that kept its built-in
    // default would fail for the others.
    for (const Casemapping mapping : mappings) {
        // The trace names the mapping, because the checks below read the same in each round.
        SCOPED_TRACE(to_text(mapping));
        const SessionState state = initial_session_state("Alice", mapping);

        EXPECT_EQ(state.status, SessionStatus::Connecting);
        EXPECT_EQ(state.generation, 1u);
        EXPECT_EQ(state.nickname, "Alice");
        EXPECT_TRUE(state.joined.empty());
        EXPECT_TRUE(state.channels.empty());
        EXPECT_EQ(state.casemapping, mapping);
        // Vectors compare element by element in order, so this checks the ranking, q first and v
        // last, as well as the pairs.
        const std::vector<PrefixMode> prefixes = {
            {U'q', U'~'}, {U'a', U'&'}, {U'o', U'@'}, {U'h', U'%'}, {U'v', U'+'}};
        EXPECT_EQ(state.prefixes, prefixes);
        EXPECT_FALSE(state.mute.has_value());
        // The mode classes are compared with literals and not with default_mode_support(), which
        // also supplies the state's value and would agree with itself after a wrong edit.
        EXPECT_EQ(state.mode_support.lists, "beI");
        EXPECT_EQ(state.mode_support.argument_always, "k");
        EXPECT_EQ(state.mode_support.argument_when_set, "l");
        EXPECT_EQ(state.mode_support.flags, "imnpst");
        EXPECT_EQ(state.mode_support.per_line, 3u);
        EXPECT_FALSE(state.oper);
        EXPECT_EQ(state.server_version, "");
        EXPECT_FALSE(state.reason.has_value());
        EXPECT_FALSE(state.client_certificate_tls12);
        EXPECT_FALSE(state.untrusted_certificate.has_value());
        EXPECT_FALSE(state.nickname_refusal.has_value());
    }
}

TEST(SessionStateTest, DefaultConstructedStateIsAFreshOne) {
    // The comparison covers the whole state through its defaulted operator==. It fails if the
    // casemapping's initialiser in the struct and kDefaultCasemapping part ways, or if
    // initial_session_state starts to set a further field.
    EXPECT_EQ(SessionState{}, initial_session_state("", kDefaultCasemapping));
}

TEST(SessionStateTest, StatusWords) {
    // The table type needs no name because it is used only here; the words are literals so that
    // they are pinned independently of to_text.
    const struct {
        SessionStatus status;
        std::string_view text;
    } cases[] = {
        {SessionStatus::Connecting, "connecting"},
        {SessionStatus::Connected, "connected"},
        {SessionStatus::Reconnecting, "reconnecting"},
        {SessionStatus::Disconnected, "disconnected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_text(c.status), c.text);
    }
}

}  // namespace
}  // namespace vorn
