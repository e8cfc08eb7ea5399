// Records through their field tables: both forms, defaults, repeated and
// unknown keys, required fields, the depth of read values, and the writer.
#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/document.hpp"

namespace vorn::json {
namespace {

// Runs short JSON texts through the table-driven record reader and writer and compares the results
// with expected values. Each type declared here supplies its own read_json and write_json: the
// records pass a constexpr field table to read_record and write_record, while the enumeration goes
// through a table of names. Most tests loop over cases holding a std::optional result, where
// nullopt means the read must fail. They go through read_document, but the argument test calls
// parse and read_json itself so that it can choose the reader's mode.
enum class Colour { Red, Green };
// Indexed by the enumerator's value in both directions, so the order must follow Colour: Red is 0
// and "red" comes first.
constexpr std::string_view kColourNames[] = {"red", "green"};

ReadStatus read_json(const Value& value, Reader& reader, Colour& out) {
    auto index = read_enumeration(value, reader, kColourNames);
    if (!index) {
        return fail(std::move(index).error());
    }
    // The index becomes the enumerator directly, which holds only while the table has no more
    // names than Colour has values. On failure `out` is left as it was.
    out = static_cast<Colour>(*index);
    return {};
}
void write_json(Writer& writer, Colour colour) {
    writer.string(kColourNames[static_cast<int>(colour)]);
}

// The defaults of the first four fields differ from zero or empty, so a missing field that kept
// its default can be told from one that was cleared.
struct Sample {
    bool flag = true;
    std::string text = "default";
    std::uint16_t port = 7;
    Colour colour = Colour::Green;
    std::optional<std::string> maybe;
    std::vector<std::string> list;

    // Compares every member, so a case also fails when a field it did not mention has changed.
    bool operator==(const Sample&) const = default;
};

// The order here is both the position of each value in the array form and the order of writing. No
// field is marked Required, so any may be left out.
constexpr std::array kSampleFields{
    field<&Sample::flag>("flag"),     field<&Sample::text>("text"),   field<&Sample::port>("port"),
    field<&Sample::colour>("colour"), field<&Sample::maybe>("maybe"), field<&Sample::list>("list"),
};
ReadStatus read_json(const Value& value, Reader& reader, Sample& out) {
    return read_record(value, reader, out, kSampleFields);
}
void write_json(Writer& writer, const Sample& sample) {
    write_record(writer, sample, kSampleFields);
}

// A record that has no defaults.
struct Pair {
    // These zeros never stand in for missing input: both fields are Required in the table, so
    // {"first":1} fails instead of giving a second of 0.
    std::uint16_t first = 0;
    std::int64_t second = 0;
    bool operator==(const Pair&) const = default;
};
constexpr std::array kPairFields{
    field<&Pair::first>("first", Presence::Required),
    field<&Pair::second>("second", Presence::Required),
};
// The name passed last is the one that failure messages show, as in "expected struct Pair".
ReadStatus read_json(const Value& value, Reader& reader, Pair& out) {
    return read_record(value, reader, out, kPairFields, "Pair");
}
void write_json(Writer& writer, const Pair& pair) {
    write_record(writer, pair, kPairFields);
}

// A record nested to any depth, to reach the read-depth limit.
struct Tree {
    // std::vector may be declared with an element type that is still incomplete, which lets a
    // record hold records of its own type.
    std::vector<Tree> children;
};
void write_json(Writer& writer, const Tree& tree);
constexpr std::array kTreeFields{field<&Tree::children>("children")};
void write_json(Writer& writer, const Tree& tree) {
    write_record(writer, tree, kTreeFields);
}
ReadStatus read_json(const Value& value, Reader& reader, Tree& out) {
    return read_record(value, reader, out, kTreeFields);
}

// Builds an expected value from the defaults, so that a case names only what differs. The callable
// must take its argument by reference, or its changes would be lost with the copy.
Sample with(auto change) {
    Sample sample;
    change(sample);
    return sample;
}

TEST(JsonRecord, ReadsTheObjectAndArrayForms) {
    const struct {
        std::string text;
        std::optional<Sample> expected;  // nullopt: unreadable
    } cases[] = {
        // Missing fields keep their defaults, in both forms.
        {"{}", Sample{}},
        {"[]", Sample{}},
        {" {} \n", Sample{}},
        {R"({"flag":false})", with([](Sample& s) { s.flag = false; })},
        {"[false]", with([](Sample& s) { s.flag = false; })},
        {R"([false,"t",80,"red",null,["a","b"]])", with([](Sample& s) {
             // Elements go to fields by position: the null in fifth place leaves `maybe` unset,
             // and the sixth is the list. A seventh element has no field and is refused below.
             s.flag = false;
             s.text = "t";
             s.port = 80;
             s.colour = Colour::Red;
             s.list = {"a", "b"};
         })},
        {R"({"list":["x"],"maybe":"m","port":65535})", with([](Sample& s) {
             s.list = {"x"};
             s.maybe = "m";
             s.port = 65535;
         })},
        {R"([false,"t",80,"red",null,[],1])", std::nullopt},
        // Keys are exact; unknown keys are skipped whatever they hold.
        {R"({"Flag":false,"FLAG":false})", Sample{}},
        {R"({"x":[{"y":[1,2,{"z":null}]}],"flag":false,"x":1})",
         with([](Sample& s) { s.flag = false; })},
        // A field named twice is refused, even with the same value.
        {R"({"flag":false,"flag":false})", std::nullopt},
        {R"({"list":[],"text":"a","list":[]})", std::nullopt},
        // Each field takes only its own JSON type.
        {R"({"flag":null})", std::nullopt},
        {R"({"flag":0})", std::nullopt},
        {R"({"flag":"true"})", std::nullopt},
        {R"({"text":null})", std::nullopt},
        {R"({"text":1})", std::nullopt},
        {R"({"maybe":null})", Sample{}},
        {R"({"maybe":false})", std::nullopt},
        {R"({"list":null})", std::nullopt},
        {R"({"list":"a"})", std::nullopt},
        {R"({"list":["a",1]})", std::nullopt},
        {"[null]", std::nullopt},
        // Anything else where a record is expected.
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"1", std::nullopt},
        {R"("flag")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_document<Sample>(c.text);
        // Stops the test on a mismatch, so past this line the expected value is present whenever
        // the read one is.
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

// Being whole is not enough: 1.0 and 1e2 are refused because a fraction or an exponent makes the
// parsed number a double. The last two cases sit on either side of the largest 64-bit unsigned
// value, and both are far beyond a 16-bit port.
TEST(JsonRecord, IntegersAreWholeNumbersWithinTheFieldsRange) {
    const struct {
        std::string port;
        std::optional<std::uint16_t> expected;
    } cases[] = {
        {"0", 0},
        {"65535", 65535},
        {"-0", 0},
        {"-1", std::nullopt},
        {"65536", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"1.5", std::nullopt},
        {"\"1\"", std::nullopt},
        {"null", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        // The case text is pasted in unquoted, so a case that means a string must bring its own
        // quotes.
        const auto read = read_document<Sample>(R"({"port":)" + c.port + "}");
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.port;
        if (read) {
            EXPECT_EQ(read->port, *c.expected);
        }
    }
    // The lowest value is written as a subtraction because C++ has no negative literals:
    // 9223372036854775808 alone would not fit the signed type.
    const struct {
        std::string second;
        std::optional<std::int64_t> expected;
    } signed_cases[] = {
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", -9223372036854775807 - 1},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"0.0", std::nullopt},
    };
    for (const auto& c : signed_cases) {
        // `first` is always supplied, otherwise its absence would fail every case whatever
        // `second` held.
        const auto read = read_document<Pair>(R"({"first":1,"second":)" + c.second + "}");
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.second;
        if (read) {
            EXPECT_EQ(read->second, *c.expected);
        }
    }
}

// The object form needs exactly one member, a known name with null as its value. The accepted
// cases expect Red because Green is the default and would hide a field that was never read.
TEST(JsonRecord, EnumerationsTakeTheirNameInTwoForms) {
    const struct {
        std::string colour;
        std::optional<Colour> expected;
    } cases[] = {
        {R"("red")", Colour::Red},
        {R"({"red":null})", Colour::Red},
        {R"("Red")", std::nullopt},
        {R"("blue")", std::nullopt},
        {R"({"red":1})", std::nullopt},
        {R"({"red":{}})", std::nullopt},
        {R"({"red":null,"green":null})", std::nullopt},
        {R"({"blue":null})", std::nullopt},
        {"{}", std::nullopt},
        {"[\"red\"]", std::nullopt},
        {"0", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_document<Sample>(R"({"colour":)" + c.colour + "}");
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.colour;
        if (read) {
            EXPECT_EQ(read->colour, *c.expected);
        }
    }
}

// Unlike Sample, a short array is refused here, since the element it lacks belongs to a required
// field.
TEST(JsonRecord, RequiredFieldsMustBeGiven) {
    const struct {
        std::string text;
        std::optional<Pair> expected;
    } cases[] = {
        {R"({"first":1,"second":2})", Pair{1, 2}},
        {R"({"second":2,"other":[],"first":1})", Pair{1, 2}},
        {"[1,2]", Pair{1, 2}},
        {R"({"first":1})", std::nullopt},
        {"{}", std::nullopt},
        {"[1]", std::nullopt},
        {"[1,2,3]", std::nullopt},
        {R"({"first":1,"second":2,"first":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_document<Pair>(c.text);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
    EXPECT_EQ(write_document(Pair{65535, -1}), R"({"first":65535,"second":-1})");
}

// `levels` nested arrays: read as a Tree, they alternate between a record in
// its array form and its list of children, every one of them read.
std::string tree_in_arrays(std::size_t levels) {
    // Three levels give [[[]]], a Tree whose list holds one Tree with its children left out; a
    // fourth adds that inner Tree's empty list.
    return std::string(levels, '[') + std::string(levels, ']');
}

// Arguments: the same tables, the interface's order of checks and its words.
TEST(JsonRecord, ArgumentModeWordsFailuresForTheUser) {
    const struct {
        std::string text;
        std::string failure;
    } cases[] = {
        {"7", "invalid type: integer `7`, expected struct Pair"},
        // Keys are read in ascending byte order, whatever the document's order.
        {R"({"second":"x","first":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"second":"x","first":1})", "invalid type: string \"x\", expected i64"},
        {R"({"zz":1,"first":1})", "missing field `second`"},
        {R"({"first":1,"first":2,"second":3})", "duplicate field `first`"},
        {"[1]", "invalid length 1, expected struct Pair with 2 elements"},
        {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
        {"[1.5,2,3]", "invalid type: floating point `1.5`, expected u16"},
    };
    for (const auto& c : cases) {
        const auto value = parse(c.text);
        // Even the text with a repeated key must parse, because the value tree keeps both members
        // and leaves the refusal to the record reader.
        ASSERT_TRUE(value) << c.text;
        Reader reader(Reader::Mode::Argument);
        Pair pair;
        const auto status = read_json(*value, reader, pair);
        ASSERT_FALSE(status) << c.text;
        EXPECT_EQ(status.error().detail, c.failure) << c.text;
    }
    // The success path: keys out of order and an unknown one do not disturb the result.
    const auto value = parse(R"({"second":-2,"first":1,"other":"x"})");
    ASSERT_TRUE(value);
    Reader reader(Reader::Mode::Argument);
    Pair pair;
    ASSERT_TRUE(read_json(*value, reader, pair));
    EXPECT_EQ(pair, (Pair{1, -2}));
}

TEST(JsonRecord, CountsOnlyReadValuesTowardsTheDepthLimit) {
    // Each bracket is a value that is read, so the limit itself is still accepted and one level
    // more is not.
    EXPECT_TRUE(read_document<Tree>(tree_in_arrays(kMaxReadDepth)));
    EXPECT_FALSE(read_document<Tree>(tree_in_arrays(kMaxReadDepth + 1)));
    EXPECT_FALSE(read_document<Tree>(tree_in_arrays(kMaxParseDepth + 1)));

    // A skipped value may nest up to the parser's limit.
    const auto skipped = [](std::size_t levels) {
        return R"({"flag":false,"skip":)" + std::string(levels, '[') + std::string(levels, ']') +
               "}";
    };
    // The enclosing object takes one level, so kMaxParseDepth - 1 arrays inside it reach the
    // parser's limit exactly.
    const auto deep = read_document<Sample>(skipped(kMaxParseDepth - 1));
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->flag);
    EXPECT_FALSE(read_document<Sample>(skipped(kMaxParseDepth)));
}

TEST(JsonRecord, WritesEveryFieldInDeclaredOrder) {
    EXPECT_EQ(write_document(Sample{}),
              R"({"flag":true,"text":"default","port":7,"colour":"green","maybe":null,"list":[]})");
    const Sample filled = with([](Sample& s) {
        s.flag = false;
        s.text = "a\"b";
        s.port = 65535;
        s.colour = Colour::Red;
        // Set but empty must be written as "" and not as null, or reading it back would give an
        // unset optional.
        s.maybe = "";
        s.list = {"x", "y"};
    });
    const std::string text = write_document(filled);
    EXPECT_EQ(
        text,
        R"({"flag":false,"text":"a\"b","port":65535,"colour":"red","maybe":"","list":["x","y"]})");
    EXPECT_EQ(read_document<Sample>(text).value(), filled);
}

}  // namespace
}  // namespace vorn::json
