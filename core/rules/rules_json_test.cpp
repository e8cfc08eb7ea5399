// The rule documents: defaults level by level, both forms, refusals, and the
// exact compact text written.
#include "core/rules/rules_json.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vorn {
namespace {

// Empty lists are written out, not left away, so a default scope still shows all three keys.
constexpr std::string_view kEmptyScope = R"({"channels":[],"servers":[],"criteria":[]})";

// The expected text is put together by hand, not by the writer, so a change of key order or
// spacing shows up as a failure.
std::string default_mention_text() {
    return std::string(R"({"nickname":{"include":)") + std::string(kEmptyScope) + R"(,"exclude":)" +
           std::string(kEmptyScope) + R"(,"caseInsensitive":true},"matches":[]})";
}

TEST(RulesJson, WritesTheDefaultsAsCompactObjectsInFieldOrder) {
    EXPECT_EQ(serialize_mention_rules(MentionRules{}), default_mention_text());
    EXPECT_EQ(serialize_monitor_rules(MonitorRules{}),
              std::string(R"({"include":)") + std::string(kEmptyScope) + R"(,"exclude":)" +
                  std::string(kEmptyScope) + "}");
}

// Gives values to fields at every depth, then checks both the exact text and that reading it
// restores equal rules.
TEST(RulesJson, WritesEveryNestedRecordInFieldOrder) {
    MentionRules rules;
    rules.nickname.case_insensitive = false;
    // The leading space must survive, as entries are stored just as typed.
    rules.nickname.exclude.channels = {" #spaced"};
    WordRule word;
    // The quotes inside the word must come out escaped, or the text would not read back.
    word.words = {"vorn", "release \"2\""};
    word.case_insensitive = true;
    // Each part gets a different value, so swapped fields would be noticed.
    word.include.criteria = {Criterion{{"*"}, {"#dev"}, "Home"}};
    rules.matches = {word};
    const std::string text = serialize_mention_rules(rules);
    EXPECT_EQ(text, R"({"nickname":{"include":{"channels":[],"servers":[],"criteria":[]},)"
                    R"("exclude":{"channels":[" #spaced"],"servers":[],"criteria":[]},)"
                    R"("caseInsensitive":false},"matches":[{"words":["vorn","release \"2\""],)"
                    R"("caseInsensitive":true,"include":{"channels":[],"servers":[],"criteria":[)"
                    R"({"users":["*"],"channels":["#dev"],"server":"Home"}]},)"
                    R"("exclude":{"channels":[],"servers":[],"criteria":[]}}]})");
    EXPECT_EQ(read_mention_rules(text).value(), rules);
}

TEST(RulesJson, ReadsMentionRulesByTheDocumentRules) {
    // Starts from the default rules and applies one change, so a row names only what its text sets
    // and also checks that everything else kept its default.
    const auto with = [](auto change) {
        MentionRules rules;
        change(rules);
        return rules;
    };
    // An empty expectation means the text must be refused. Keys are case-sensitive: Include is
    // unknown, so its null is skipped, while a null for a known key is refused. A single string
    // does not pass for a list, as in "words":"a".
    const struct {
        std::string text;
        std::optional<MentionRules> expected;
    } cases[] = {
        {"{}", MentionRules{}},
        {"[]", MentionRules{}},
        {R"({"nickname":{}})", MentionRules{}},
        {R"([{"caseInsensitive":false}])",
         with([](MentionRules& r) { r.nickname.case_insensitive = false; })},
        {R"({"matches":[{"words":["a"]}]})", with([](MentionRules& r) {
             r.matches = {WordRule{{"a"}, false, {}, {}}};
         })},
        {R"({"matches":[[["a"],true,[["#c"]]]]})", with([](MentionRules& r) {
             // Traces the array form: ["a"] fills words, true the flag, and [["#c"]] the include
             // scope, whose first position is channels. The missing fourth item leaves exclude at
             // its default.
             WordRule word{{"a"}, true, {}, {}};
             word.include.channels = {"#c"};
             r.matches = {word};
         })},
        {R"({"unknown":{"x":[1]},"nickname":{"Include":null}})", MentionRules{}},
        {R"({"nickname":{},"nickname":{}})", std::nullopt},
        {R"([{},[],null])", std::nullopt},
        {R"({"nickname":{"caseInsensitive":null}})", std::nullopt},
        {R"({"nickname":null})", std::nullopt},
        {R"({"matches":null})", std::nullopt},
        {R"({"matches":[{"words":"a"}]})", std::nullopt},
        {R"({"matches":[{"include":{"criteria":[{"server":null}]}}]})", std::nullopt},
        {R"({"matches":[{"include":{"criteria":[["u"]]}}]})", std::nullopt},
        {"{", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_mention_rules(c.text);
        // ASSERT ends the test on a mismatch, so the optional below is read only when it holds a
        // value.
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

TEST(RulesJson, ReadsMonitorRulesByTheDocumentRules) {
    // Two rows must give these same rules: one an array holding objects, the other an object
    // holding arrays with exclude before include. The forms may thus be mixed by level, and object
    // keys may come in any order.
    MonitorRules scoped;
    scoped.include.criteria = {Criterion{{}, {}, "Work"}};
    scoped.exclude.servers = {"*"};
    // The refusals cover one item too many at both levels, three for the rules and four for a
    // scope, a repeated key even with equal values, and a document that is neither object nor
    // array.
    const struct {
        std::string text;
        std::optional<MonitorRules> expected;
    } cases[] = {
        {"{}", MonitorRules{}},
        {R"([[[],[],[{"server":"Work"}]],{"servers":["*"]}])", scoped},
        {R"({"exclude":{"servers":["*"]},"include":{"criteria":[[[],[],"Work"]]}})", scoped},
        {R"([{},{},{}])", std::nullopt},
        {R"({"include":{},"include":{}})", std::nullopt},
        {R"({"include":[[],[],[],[]]})", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_monitor_rules(c.text);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

}  // namespace
}  // namespace vorn
