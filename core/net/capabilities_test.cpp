/*
 * Runs the capability and sts parsers over tables of literal inputs and compares whole results,
 * with the input printed when a case fails. The functions are pure, so the tests share no state
 * and need no order. The cases cluster at the edges: missing parameters, near-miss names, and
 * numbers at and just past their limits.
 */
#include "core/net/capabilities.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace vorn {
namespace {

using std::nullopt;

TEST(Capabilities, ListParameterAndContinuationMark) {
    struct Case {
        std::optional<std::string_view> third, fourth;
        CapList expected;
    };
    // "x" and "**" show that only an exact "*" sets `more`; any other third parameter is passed
    // over once a fourth exists.
    const Case cases[] = {
        {nullopt, nullopt, {false, ""}},  {"a b", nullopt, {false, "a b"}},
        {nullopt, "a b", {false, "a b"}}, {"*", "a b", {true, "a b"}},
        {"x", "a b", {false, "a b"}},     {"**", "a", {false, "a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cap_list_param(c.third, c.fourth), c.expected)
            << c.third.value_or("-") << " / " << c.fourth.value_or("-");
    }
    // These two messages take both paths: with a mark the list is at index 3, without one at index
    // 2.
    const Message continued{{}, "srv", "CAP", {"*", "LS", "*", "sasl=PLAIN multi-prefix"}};
    EXPECT_EQ(cap_list_of(continued), (CapList{true, "sasl=PLAIN multi-prefix"}));
    const Message ack{{}, "srv", "CAP", {"me", "ACK", "sasl"}};
    EXPECT_EQ(cap_list_of(ack), (CapList{false, "sasl"}));
}

TEST(Capabilities, EntriesAndSasl) {
    // The literal is cut in two because a hex escape takes in every hex digit after it, and "d" is
    // one.
    EXPECT_EQ(cap_list_entries("  a  b=1\tc\xC2\xA0"
                               "d "),
              (std::vector<std::string_view>{"a", "b=1", "c", "d"}));
    EXPECT_TRUE(cap_list_entries("").empty());
    const std::pair<const char*, bool> sasl_cases[] = {
        {"sasl", true},         {"multi-prefix sasl=PLAIN,EXTERNAL", true},
        {"sasl=", true},        {"SASL", false},
        {"sasl2 xsasl", false}, {"", false},
        {"-sasl", false},
    };
    for (const auto& [list, expected] : sasl_cases) {
        EXPECT_EQ(cap_list_has_sasl(list), expected) << list;
    }
    EXPECT_TRUE(has_bouncer_networks_cap({"batch", "soju.im/bouncer-networks"}));
    // The requested name is a prefix of this one, so a prefix comparison would wrongly pass.
    EXPECT_FALSE(has_bouncer_networks_cap({"soju.im/bouncer-networks-notify"}));
    EXPECT_FALSE(has_bouncer_networks_cap({"SOJU.IM/BOUNCER-NETWORKS"}));
}

TEST(Capabilities, RequestedNamesAreSeventeenDistinctOnes) {
    // A set drops duplicates, so a size of 17 proves that no name is listed twice.
    const std::set<std::string_view> names(kRequestedCapabilities.begin(),
                                           kRequestedCapabilities.end());
    EXPECT_EQ(names.size(), 17u);
    EXPECT_FALSE(names.count("sasl"));
    EXPECT_TRUE(is_requested_capability("draft/multiline"));
    EXPECT_FALSE(is_requested_capability("Server-Time"));
    EXPECT_FALSE(is_requested_capability("inspircd.org/poison"));
}

TEST(Capabilities, StsValues) {
    struct Case {
        const char* value;
        StsValue expected;
    };
    // 65535 and 18446744073709551615 are the largest values their types hold; the longer or larger
    // numbers must leave the field empty instead of wrapping. An item without "=", such as
    // "preload", disturbs neither neighbour.
    const Case cases[] = {
        {"port=6697,duration=2592000", {6697, 2592000}},
        {"port=0", {nullopt, nullopt}},
        {"port=70000", {nullopt, nullopt}},
        {"port=65535", {65535, nullopt}},
        {"duration=10,port=x", {nullopt, 10}},
        {"Port=6697", {nullopt, nullopt}},
        {"port=6697,port=", {nullopt, nullopt}},
        {"port=+6697,duration=+0", {6697, 0}},
        {"port=+,duration=-1", {nullopt, nullopt}},
        {"duration=18446744073709551615", {nullopt, 18446744073709551615ull}},
        {"duration=18446744073709551616", {nullopt, nullopt}},
        {"duration=300,preload,port=6697", {6697, 300}},
        {"port= 6697", {nullopt, nullopt}},
        {"", {nullopt, nullopt}},
    };
    for (const auto& c : cases) {
        const StsValue got = parse_sts_value(c.value);
        EXPECT_EQ(got.port, c.expected.port) << c.value;
        EXPECT_EQ(got.duration, c.expected.duration) << c.value;
    }
}

}  // namespace
}  // namespace vorn
