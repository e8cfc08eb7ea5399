/*
 * Checks the attribute format in both directions and the reading of BOUNCER parameters, mostly
 * through tables of input and expected result. Values that survive a round trip are escaped and
 * unescaped in one loop, while escapes that only the reader understands have their own table.
 * Network lines are compared as whole variants, so a case fails both when the wrong alternative is
 * chosen and when its contents differ. The tests share no state.
 */
#include "core/irc/bouncer_attributes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// A tab, "=" and ":" pass through unchanged, as do the bytes of non-ASCII letters. The plain text
// "\s" has its backslash doubled, or it would come back as a space.
TEST(BouncerAttributeValue, EscapesOnlySpaceSemicolonAndBackslash) {
    const struct {
        std::string plain;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"My net;1", "My\\snet\\:1"},
        {"a\\b", "a\\\\b"},
        {"tab\there=x:y", "tab\there=x:y"},
        {"\\s", "\\\\s"},
        {"ünï cødé", "ünï\\scødé"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escaped_attribute_value(c.plain), c.escaped) << c.plain;
        EXPECT_EQ(unescape_attribute_value(c.escaped), c.plain) << c.escaped;
    }
    // The two-argument form appends, so text already in the buffer must survive.
    std::string out = "name=";
    escape_attribute_value(out, "a b");
    EXPECT_EQ(out, "name=a\\sb");
}

// These inputs are never produced by escaping, so they are checked in one direction only. Three
// backslashes give one: the first two are a pair and the third is a stray at the end.
TEST(BouncerAttributeValue, UnescapesLineBreaksAndDropsStrayBackslashes) {
    const struct {
        std::string escaped;
        std::string plain;
    } cases[] = {
        {"a\\rb\\nc", "a\rb\nc"}, {"\\x\\y", "xy"}, {"end\\", "end"}, {"\\", ""},
        {"\\\\\\", "\\"},         {"\\;", ";"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unescape_attribute_value(c.escaped), c.plain) << c.escaped;
    }
}

// The answer is the upper-case spelling whatever the input's case. "ADDNETWORKS" shows that the
// whole word must match and not just its beginning.
TEST(BouncerRequestName, KnowsTheThreeRequestsInAnyCase) {
    const struct {
        std::string word;
        std::optional<std::string_view> name;
    } cases[] = {
        {"addnetwork", "ADDNETWORK"},  {"ChangeNetwork", "CHANGENETWORK"},
        {"DELNETWORK", "DELNETWORK"},  {"LISTNETWORKS", std::nullopt},
        {"ADDNETWORKS", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bouncer_request_name(c.word), c.name) << c.word;
    }
}

// In "\s=\s" the key keeps its backslash while the value becomes a space, since only values are
// unescaped. An empty third parameter reads the same as a missing one.
TEST(ParseBouncerNetwork, ReadsNetworksRemovalsAndRefusals) {
    using Attributes = std::map<std::string, std::string>;
    // One byte over the limit and exactly at it, to pin the boundary from both sides.
    const std::string netid65(65, '4');
    const std::string netid64(64, '4');
    const struct {
        std::vector<std::string> params;
        BouncerNetworkLine reading;
    } cases[] = {
        {{"NETWORK", "42", "name=Net;state=connected"},
         BouncerNetwork{"42", Attributes{{"name", "Net"}, {"state", "connected"}}}},
        {{"network", "42", "*"}, RemovedBouncerNetwork{"42"}},
        {{"NETWORK", "42"}, BouncerNetwork{"42", {}}},
        {{"NETWORK", "42", ""}, BouncerNetwork{"42", {}}},
        {{"NETWORK", "42", "a=1", "b=2"}, NoNetworkLine{}},
        {{"NETWORK", "42", "name=a\\sb;;x"},
         BouncerNetwork{"42", Attributes{{"name", "a b"}, {"x", ""}}}},
        {{"NETWORK", "42", "k=1;k=2"}, BouncerNetwork{"42", Attributes{{"k", "2"}}}},
        {{"NETWORK", "42", "k=a=b;=v;\\s=\\s"},
         BouncerNetwork{"42", Attributes{{"k", "a=b"}, {"", "v"}, {"\\s", " "}}}},
        {{"NETWORK", "42", "**"}, BouncerNetwork{"42", Attributes{{"**", ""}}}},
        {{"NETWORK", netid64}, BouncerNetwork{netid64, {}}},
        {{"NETWORK", netid65}, NoNetworkLine{}},
        {{"NETWORK", ""}, NoNetworkLine{}},
        {{"NETWORK", "4 2"}, NoNetworkLine{}},
        {{"NETWORK", "4\x01"}, NoNetworkLine{}},
        {{"NETWORK", "4\u00a02"}, NoNetworkLine{}},
        {{"NETWORK"}, NoNetworkLine{}},
        {{}, NoNetworkLine{}},
        {{"NETWORKS", "42"}, NoNetworkLine{}},
        {{"ADDNETWORK", "42"}, NoNetworkLine{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_bouncer_network(c.params), c.reading) << testing::PrintToString(c.params);
    }
}

}  // namespace
}  // namespace vorn
