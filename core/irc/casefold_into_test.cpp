// Folding into a reused string gives what casefold gives, whatever the
// string held before, under every mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/irc/casemap.hpp"

namespace vorn {
namespace {

TEST(CasefoldInto, MatchesCasefoldWhateverTheStringHeld) {
    const std::vector<std::string> names = {
        "",
        "Alice",
        "#Vorn-Dev",
        "[Away]\\Nick^",
        "{away}|nick~",
        "a much longer Name With [Brackets] and Carets^^ past eight bytes",
        "\xc3\x89T\xc3\xa9[\x80\xff]Z@`",
    };
    for (const auto mapping :
         {Casemapping::Ascii, Casemapping::Rfc1459, Casemapping::Rfc1459Strict}) {
        std::string out = "left over from an earlier, longer name";
        for (const auto& name : names) {
            casefold_into(name, mapping, out);
            EXPECT_EQ(out, casefold(name, mapping)) << name << " " << to_text(mapping);
        }
    }
}

TEST(CasefoldInto, FoldsEveryByteAsTheMappingSays) {
    struct Case {
        Casemapping mapping;
        std::string expected;
    };
    const std::string name = "AZaz@[\\]^_`{|}~\x7f\x80\xc1\xdb\xfe";
    const std::vector<Case> cases = {
        {Casemapping::Ascii, "azaz@[\\]^_`{|}~\x7f\x80\xc1\xdb\xfe"},
        {Casemapping::Rfc1459Strict, "azaz@{|}^_`{|}~\x7f\x80\xc1\xdb\xfe"},
        {Casemapping::Rfc1459, "azaz@{|}~_`{|}~\x7f\x80\xc1\xdb\xfe"},
    };
    for (const auto& c : cases) {
        std::string out;
        casefold_into(name, c.mapping, out);
        EXPECT_EQ(out, c.expected) << to_text(c.mapping);
        // Eight bytes a step, the overlapping last word and the byte loop of
        // short names agree, at every length.
        const std::string twice = name + name;
        const std::string expected_twice = c.expected + c.expected;
        for (std::size_t size = 0; size <= twice.size(); ++size) {
            casefold_into(std::string_view(twice).substr(0, size), c.mapping, out);
            EXPECT_EQ(out, expected_twice.substr(0, size)) << to_text(c.mapping) << " " << size;
        }
    }
}

}  // namespace
}  // namespace vorn
