// The compact writer: token separation, escapes and repaired text.
#include "core/json/writer.hpp"

#include <gtest/gtest.h>

#include "core/json/document.hpp"

namespace vorn::json {
namespace {

// Checks the exact text that Writer, append_string_literal and the write_json overloads produce.
// Tests either drive a Writer token by token and take its text, or go through write_document. The
// nested case matters most for commas: closing a container makes one due, while opening one or
// writing a key clears it.
TEST(JsonWriter, SeparatesTokensWithoutWhiteSpace) {
    Writer writer;
    writer.begin_object();
    writer.key("a");
    writer.begin_array();
    writer.integer(-1);
    writer.unsigned_integer(18446744073709551615ULL);
    writer.begin_object();
    writer.end_object();
    writer.begin_array();
    writer.end_array();
    writer.null();
    writer.end_array();
    writer.key("b");
    writer.boolean(false);
    writer.end_object();
    EXPECT_EQ(writer.take(), R"({"a":[-1,18446744073709551615,{},[],null],"b":false})");
}

TEST(JsonWriter, EscapesWhatJsonRequires) {
    // The explicit length 4 keeps the leading NUL in the string. The broken-byte literals are
    // split because a following b would be read as another hex digit.
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\x7F\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        // Broken bytes never reach the document.
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_string_literal(out, c.text);
        EXPECT_EQ(out, c.literal);
        // Only success is checked, since repaired text reads back different from its input.
        const auto back = read_document<std::string>(out);
        ASSERT_TRUE(back) << out;
    }
}

TEST(JsonWriter, WritesCharactersAsOneCharacterStrings) {
    Writer writer;
    writer.begin_array();
    write_json(writer, U'o');
    write_json(writer, U'\u00E9');
    write_json(writer, U'\U0001F600');
    // A single character is escaped like any other string.
    write_json(writer, U'"');
    writer.end_array();
    EXPECT_EQ(writer.take(), "[\"o\",\"\xC3\xA9\",\"\xF0\x9F\x98\x80\",\"\\\"\"]");
}

// Byte order puts B (0x42) before b (0x62); integer keys sort as numbers and are written as quoted
// strings.
TEST(JsonWriter, WritesMapsInKeyOrder) {
    const std::map<std::string, std::vector<std::string>> names{{"b", {"x"}}, {"B", {}}};
    EXPECT_EQ(write_document(names), R"({"B":[],"b":["x"]})");
    const std::map<std::int64_t, std::set<std::string>> ids{{10, {"z", "a"}}, {-2, {}}};
    EXPECT_EQ(write_document(ids), R"({"-2":[],"10":["a","z"]})");
    EXPECT_EQ(write_document(std::optional<std::string>()), "null");
}

}  // namespace
}  // namespace vorn::json
