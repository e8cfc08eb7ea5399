// Server names: addresses, DNS names and the hosts that are neither.
#include "core/net/server_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorn {
namespace {

TEST(ServerNames, TakeAddressesAndDnsNamesAndRefuseTheRest) {
    // Exactly the longest label allowed; the row that adds one more "a" makes 64 and must be
    // refused.
    const std::string long_label(63, 'a');
    // An empty `expected` means refusal. The address "2001:DB8::1" comes back in lower case
    // because the text is what Asio prints, not what was typed. A lone "." is empty once its
    // trailing dot is dropped, so it is refused.
    const struct {
        std::string host;
        std::optional<ServerName> expected;
    } cases[] = {
        {"irc.example.net", ServerName{"irc.example.net", false}},
        {"localhost.", ServerName{"localhost", false}},
        {"a-b_c.example", ServerName{"a-b_c.example", false}},
        {long_label + ".net", ServerName{long_label + ".net", false}},
        {"127.0.0.1", ServerName{"127.0.0.1", true}},
        {"::1", ServerName{"::1", true}},
        {"2001:DB8::1", ServerName{"2001:db8::1", true}},
        {"", std::nullopt},
        {".", std::nullopt},
        {"irc..example", std::nullopt},
        {"-irc.example", std::nullopt},
        {"irc-.example", std::nullopt},
        {"irc example", std::nullopt},
        {"[::1]", std::nullopt},
        {"irc.example:6697", std::nullopt},
        {long_label + "a.net", std::nullopt},
        {std::string(254, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto name = make_server_name(c.host);
        // ASSERT stops the test at a mismatch, because the lines below read `expected` or the
        // error on the strength of this result.
        ASSERT_EQ(name.has_value(), c.expected.has_value()) << c.host;
        if (name) {
            EXPECT_EQ(*name, *c.expected) << c.host;
        } else {
            EXPECT_EQ(name.error().text(), "invalid dns name");
        }
    }
}

}  // namespace
}  // namespace vorn
