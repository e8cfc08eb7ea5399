/*
 * Checks folding, comparison and the text forms under the three mappings. One table of name pairs
 * drives two paths: names_equal against the expected answer, then names_equal against a comparison
 * of two casefold results, so the copy-free comparison and the building one must agree on each
 * pair. The remaining cases pin exact folded bytes and the spellings that are accepted or refused.
 */
#include "core/irc/casemap.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Casemap, EqualityUnderEachMapping) {
    const struct {
        std::string_view a, b;
        bool ascii, rfc1459, strict;
    } cases[] = {
        {"Nick[A]", "nick{a}", false, true, true},
        {"a^b", "A~B", false, true, false},
        {"a\\b", "A|B", false, true, true},
        {"\xC3\x84\xC3\x96", "\xC3\xA4\xC3\xB6", false, false, false},  // ÄÖ / äö
        {"", "", true, true, true},
        {"#Chan", "#chan", true, true, true},
        {"ab", "abc", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_equal(c.a, c.b, Casemapping::Ascii), c.ascii) << c.a << " " << c.b;
        EXPECT_EQ(names_equal(c.a, c.b, Casemapping::Rfc1459), c.rfc1459) << c.a << " " << c.b;
        EXPECT_EQ(names_equal(c.a, c.b, Casemapping::Rfc1459Strict), c.strict) << c.a << " " << c.b;
        // names_equal is the fold comparison without the copies.
        for (const auto m :
             {Casemapping::Ascii, Casemapping::Rfc1459, Casemapping::Rfc1459Strict}) {
            EXPECT_EQ(names_equal(c.a, c.b, m), casefold(c.a, m) == casefold(c.b, m));
        }
    }
}

TEST(Casemap, FoldKeepsLengthAndNonAscii) {
    EXPECT_EQ(casefold("\xC4\xB0", Casemapping::Rfc1459), "\xC4\xB0");  // İ folds to itself
    EXPECT_EQ(casefold("[A]^\\", Casemapping::Rfc1459), "{a}~|");
    // "^" alone separates the two rfc1459 forms: it is 0x5E, one past the strict range that ends
    // at "]" (0x5D), so it folds to "~" (0x7E) above and stays here.
    EXPECT_EQ(casefold("[A]^\\", Casemapping::Rfc1459Strict), "{a}^|");
    EXPECT_EQ(casefold("[A]^\\", Casemapping::Ascii), "[a]^\\");
    EXPECT_EQ(casefold("", Casemapping::Rfc1459), "");
}

TEST(Casemap, TextFormsAreExact) {
    for (const auto m : {Casemapping::Ascii, Casemapping::Rfc1459, Casemapping::Rfc1459Strict}) {
        EXPECT_EQ(casemapping_from_text(to_text(m)), m);
    }
    EXPECT_EQ(to_text(Casemapping::Rfc1459Strict), "rfc1459-strict");
    // Upper case finds no match and gives nullopt; the fallback to the default mapping is left to
    // the caller.
    EXPECT_FALSE(casemapping_from_text("RFC1459"));
    EXPECT_FALSE(casemapping_from_text("strict-rfc1459"));
    EXPECT_FALSE(casemapping_from_text(""));
    EXPECT_EQ(kDefaultCasemapping, Casemapping::Rfc1459);
}

}  // namespace
}  // namespace vorn
