// Typing tag values and CLIENTTAGDENY answers.
#include "core/irc/typing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vorn {
namespace {

// Values go through to_text and back, so the two spellings must change together. The rejected
// texts show that neither case nor surrounding whitespace is forgiven.
TEST(Typing, ReadsExactlyTheThreeValues) {
    for (const auto typing : {Typing::Active, Typing::Paused, Typing::Done}) {
        EXPECT_EQ(parse_typing(to_text(typing)), typing);
    }
    for (const auto* text : {"", "Active", "ACTIVE", "active ", "start", "paused\n"}) {
        EXPECT_EQ(parse_typing(text), std::nullopt) << text;
    }
}

// Exceptions count only as separate items after a leading "*": "*-typing" is a single item, so it
// still refuses everything. Without the star, "-typing" is just a name that does not match
// "typing", and the empty items of "," match nothing.
TEST(ClientTagDenied, FollowsTheDenyList) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"*,-typing", "typing", false},
        {"*", "typing", true},
        {"*,-reply", "typing", true},
        {"*,-reply,-typing", "typing", false},
        {"*,-TYPING", "typing", true},
        {"*-typing", "typing", true},
        {"*,typing", "typing", true},
        {"typing,react", "typing", true},
        {"react,typing", "typing", true},
        {"typingx", "typing", false},
        {"TYPING", "typing", false},
        {"-typing", "typing", false},
        {"", "typing", false},
        {",", "typing", false},
        {"react", "react", true},
    };
    for (const auto& [value, tag, denied] : cases) {
        EXPECT_EQ(client_tag_denied(value, tag), denied) << value << " / " << tag;
    }
}

}  // namespace
}  // namespace vorn
