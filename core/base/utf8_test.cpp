/*
 * Covers repair, truncation, Unicode properties, lower-casing and trimming with inputs written as
 * raw bytes, so that each case shows where a sequence starts or breaks. Repair and validation are
 * checked against each other on the same table.
 */
#include "core/base/utf8.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Utf8, RepairReplacesMaximalIllFormedSubparts) {
    const struct {
        // Some literals below are split because a hex escape takes in every hex digit after it:
        // "\xFFb" would be one escape, not a byte and a letter.
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated three-byte sequence is one subpart: one replacement.
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},
        // Surrogates and overlongs are ill-formed byte by byte.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"end\xF0\x9F\x98", "end\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const std::string repaired = utf8::repair(c.input);
        EXPECT_EQ(repaired, c.expected) << c.input;
        EXPECT_TRUE(utf8::is_valid(repaired));
        // Input counts as valid exactly when repair has nothing to change.
        EXPECT_EQ(utf8::is_valid(c.input), c.input == c.expected);
    }
}

TEST(Utf8, TruncationNeverSplitsACodePoint) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    // The code points start at bytes 0, 1, 3 and 6 of 10. A limit of 2 falls inside the second, so
    // only "a" is left.
    EXPECT_EQ(utf8::truncate_bytes(text, 2), "a");
    EXPECT_EQ(utf8::truncate_bytes(text, 3), "a\xC3\xA9");
    // Byte 9 is the last of the four-byte sequence, so the cut goes back to 6.
    EXPECT_EQ(utf8::truncate_bytes(text, 9), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8::truncate_bytes(text, 100), text);
    EXPECT_EQ(utf8::truncate_code_points(text, 2), "a\xC3\xA9");
    EXPECT_EQ(utf8::code_point_count(text), 4u);
}

TEST(Utf8, PropertiesAndFullLowerCaseComeFromUnicode) {
    EXPECT_TRUE(utf8::is_white_space(0x3000));  // ideographic space
    EXPECT_TRUE(utf8::is_white_space(0x85));
    EXPECT_FALSE(utf8::is_white_space(0x200B));  // zero width space is not White_Space
    EXPECT_TRUE(utf8::is_alphabetic(0x00E9));
    EXPECT_TRUE(utf8::is_numeric(0x0663));  // Arabic-Indic three
    EXPECT_TRUE(utf8::is_numeric(0x2164));  // Roman numeral five (Nl)
    EXPECT_FALSE(utf8::is_alphanumeric('_'));
    EXPECT_EQ(utf8::lower_case(U'\u0130'), U"i\u0307");  // full mapping expands
    // Upper-case É, T and Σ change; é and the space stay as they are.
    EXPECT_EQ(utf8::lower_case("\xC3\x89T\xC3\xA9 \xCE\xA3"), "\xC3\xA9t\xC3\xA9 \xCF\x83");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(utf8::trim("  x y \t"), "x y");
    // U+3000 in front takes three bytes and U+00A0 at the end two; each goes as a whole.
    EXPECT_EQ(utf8::trim("\xE3\x80\x80name\xC2\xA0"), "name");
    EXPECT_EQ(utf8::trim(" \n "), "");
    // U+200B lacks the White_Space property, so it stays.
    EXPECT_EQ(utf8::trim("\xE2\x80\x8Bkeep"), "\xE2\x80\x8Bkeep");
}

}  // namespace
}  // namespace vorn
