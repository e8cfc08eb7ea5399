// Containers outside records: map documents, integer map keys and sets.
#include "core/json/reader.hpp"

#include <gtest/gtest.h>

#include "core/json/document.hpp"

namespace vorn::json {
namespace {

TEST(JsonReader, MapDocumentsKeepTheLaterValueOfARepeatedKey) {
    using Map = std::map<std::string, std::int64_t>;
    const struct {
        std::string text;
        // No value means the text must be unreadable, which differs from an empty map: "{}" reads
        // as a map without entries, whereas "null" fails because only optional targets accept it.
        std::optional<Map> expected;
    } cases[] = {
        {"{}", Map{}},
        {R"({"b":2,"a":1})", Map{{"a", 1}, {"b", 2}}},
        {R"({"a":1,"a":2})", Map{{"a", 2}}},
        // Every value is read, also one that a later key replaces.
        {R"({"a":"x","a":2})", std::nullopt},
        {"[]", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_document<Map>(c.text);
        // Ends the test on a mismatch, so that the comparison below never dereferences an empty
        // `expected`.
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

// Each key is tried twice, directly and as the only key of a document, to show that the map reader
// applies the same rule as the key parser.
TEST(JsonReader, IntegerMapKeysAreWrittenAsJsonWritesIntegers) {
    const struct {
        std::string key;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {"-5", -5},
        {"-0", 0},
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", -9223372036854775807 - 1},
        {"9223372036854775808", std::nullopt},
        {"01", std::nullopt},
        {"-01", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_integer_key(c.key), c.expected) << c.key;
        // The keys hold no quotes, backslashes or control characters, so the text stays
        // well-formed JSON, even with the empty key, and a refusal comes from the key rule rather
        // than the parser.
        const auto read = read_document<std::map<std::int64_t, bool>>("{\"" + c.key + "\":true}");
        EXPECT_EQ(read.has_value(), c.expected.has_value()) << c.key;
    }
    // Entries are stored under the parsed number, not the text, and the later one replaces the
    // earlier.
    const auto repeated = read_document<std::map<std::int64_t, bool>>(R"({"1":true,"1":false})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(*repeated, (std::map<std::int64_t, bool>{{1, false}}));
}

TEST(JsonReader, SetsKeepEachTextOnce) {
    const auto read = read_document<std::set<std::string>>(R"(["b","a","b"])");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::set<std::string>{"a", "b"}));
    // One element that is not a string fails the whole set; it is not skipped.
    EXPECT_FALSE(read_document<std::set<std::string>>(R"(["a",null])"));
    EXPECT_FALSE(read_document<std::set<std::string>>(R"({"a":"a"})"));
}

TEST(JsonReader, UnknownNamesAreListedWithTheAcceptedOnes) {
    constexpr std::string_view names[] = {"none", "tor"};
    // A default Reader is in document mode at depth 0. The string form needs no nesting, so the
    // read goes straight to the name lookup, where "TOR" and "tor" differ as bytes.
    Reader reader;
    const auto read = read_enumeration(Value(std::string("TOR")), reader, names);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().detail, "unknown variant `TOR`, expected one of `none`, `tor`");
}

}  // namespace
}  // namespace vorn::json
