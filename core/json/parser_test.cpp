// The strict parser: what is a document at all, and what the tree keeps.
#include "core/json/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::json {
namespace {

// Depth 2 gives "[[]]": all opening brackets come first, so the innermost array is empty and
// exactly `depth` arrays are open at the middle.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParser, AcceptsStrictJsonOnly) {
    const struct {
        // Held as std::string rather than a C string so that the case ending in a NUL byte keeps
        // its length of 3; cut at the NUL it would read as a plain "{}" and be accepted.
        std::string text;
        bool readable;
    } cases[] = {
        {"{}", true},
        {" \t\r\n{} \r\n\t", true},
        {"[1,-2,3.5,1e3,true,false,null,\"x\"]", true},
        {"\"\\u00e9\\ud83d\\ude00\\n\"", true},
        {"\"caf\xC3\xA9\"", true},
        {"", false},
        {" \n\t ", false},
        {"{} x", false},
        {"{}{}", false},
        {"{},", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"// note\n{}", false},
        {"/* note */{}", false},
        {"{'a':1}", false},
        {"{a:1}", false},
        {"[01]", false},
        {"[NaN]", false},
        {"[+1]", false},
        {"[.5]", false},
        {"{}\f", false},
        {std::string("{}\0", 3), false},
        {"\"\\ud800\"", false},
        {"\"\xFF\"", false},
        {"\"\xC3\"", false},
        {"{\"\xFF\":1}", false},
        {"\xEF\xBB\xBF{}", false},
        {"\"tab\there\"", false},
        {"[1", false},
        {"{\"a\"}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text).has_value(), c.readable) << c.text;
    }
}

// The tree keeps both members named "b", because what a repeated key means is decided later: a map
// keeps the later value, a record refuses it.
TEST(JsonParser, KeepsEveryMemberInDocumentOrder) {
    const auto value = parse(R"({"b":1,"a":[true,null],"b":"again"})");
    ASSERT_TRUE(value);
    const auto* object = value->get_if<Value::Object>();
    ASSERT_NE(object, nullptr);
    const Value::Object expected{
        {"b", Value(std::int64_t{1})},
        {"a", Value(Value::Array{Value(true), Value()})},
        {"b", Value(std::string("again"))},
    };
    EXPECT_EQ(*object, expected);
}

TEST(JsonParser, KeepsNumbersExactOrAsDoubles) {
    const auto value = parse(
        "[0,-0,9223372036854775807,9223372036854775808,"
        "18446744073709551616,1.0,1e2,-9223372036854775808]");
    ASSERT_TRUE(value);
    const auto& array = *value->get_if<Value::Array>();
    ASSERT_EQ(array.size(), 8U);
    EXPECT_EQ(array[0], Value(std::int64_t{0}));
    EXPECT_EQ(array[1], Value(std::int64_t{0}));
    EXPECT_EQ(array[2], Value(std::int64_t{9223372036854775807}));
    // One above the signed maximum, so it is held as unsigned. The integer readers rely on this
    // split: a value held as unsigned is taken to lie above the signed range.
    EXPECT_EQ(array[3], Value(std::uint64_t{9223372036854775808ULL}));
    // 2^64 fits neither integer type and becomes a double, as do 1.0 and 1e2 although they are
    // whole, so an integer target refuses all three.
    EXPECT_NE(array[4].get_if<double>(), nullptr);
    EXPECT_NE(array[5].get_if<double>(), nullptr);
    EXPECT_NE(array[6].get_if<double>(), nullptr);
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // and the minus would be applied only afterwards.
    EXPECT_EQ(array[7], Value(std::int64_t{-9223372036854775807 - 1}));
}

TEST(JsonParser, RefusesNestingBeyondItsLimitWithoutCrashing) {
    EXPECT_TRUE(parse(nested_arrays(kMaxParseDepth)));
    EXPECT_FALSE(parse(nested_arrays(kMaxParseDepth + 1)));
    EXPECT_FALSE(parse(std::string(200000, '[')));
    EXPECT_FALSE(parse(std::string(100000, '[') + std::string(99999, ']')));
    std::string objects;
    // Runs from 0 through the limit, so it opens 1001 objects, one too many, matched by 1001
    // closing braces. The text is otherwise well-formed, so only the depth can refuse it.
    for (std::size_t i = 0; i <= kMaxParseDepth; ++i) {
        objects += "{\"k\":";
    }
    objects += "0" + std::string(kMaxParseDepth + 1, '}');
    EXPECT_FALSE(parse(objects));
}

}  // namespace
}  // namespace vorn::json
