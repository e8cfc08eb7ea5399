// CTCP recognition, the automatic answers behind their switches, and the
// PING round-trip text.
#include "core/irc/ctcp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/irc/server_time.hpp"

namespace vorn {
namespace {

// Pins where a request starts and ends. The 0x01 must be the first byte, so a leading space rules
// a text out, while the closing one may be missing. Only one closing 0x01 is taken off, which
// leaves "a\x01" from the doubled ending.
TEST(ParseCtcp, RecognisesRequestsButNotActions) {
    using Parsed = std::optional<CtcpMessage>;
    // Some literals are split after "\x01" because a hex escape runs on over following hex digits:
    // the D of DCC2 or the A of ACTION would otherwise become part of the escape.
    const std::vector<std::pair<std::string, Parsed>> cases = {
        {"\x01VERSION\x01", CtcpMessage{"VERSION", ""}},
        {"\x01VERSION", CtcpMessage{"VERSION", ""}},
        {"\x01version\x01", CtcpMessage{"version", ""}},
        {"\x01PING 123 456\x01", CtcpMessage{"PING", "123 456"}},
        {"\x01PING \x01", CtcpMessage{"PING", ""}},
        {"\x01PING a\x01\x01", CtcpMessage{"PING", "a\x01"}},
        {"\x01"
         "DCC2 x",
         CtcpMessage{"DCC2", "x"}},
        {"\x01\x01", std::nullopt},
        {"\x01", std::nullopt},
        {"", std::nullopt},
        {"VERSION", std::nullopt},
        {" \x01VERSION\x01", std::nullopt},
        {"\x01 VERSION\x01", std::nullopt},
        {"\x01"
         "ACTION waves\x01",
         std::nullopt},
        {"\x01"
         "action waves",
         std::nullopt},
        {"\x01"
         "FOO-BAR x\x01",
         std::nullopt},
        {"\x01"
         "CAF\xc3\x89\x01",
         std::nullopt},
    };
    for (const auto& [text, parsed] : cases) {
        EXPECT_EQ(parse_ctcp(text), parsed) << text;
    }
}

// Sets the four reply switches together and leaves the others at their defaults.
GeneralSettings replies(bool on) {
    GeneralSettings settings;
    settings.reply_ping = settings.reply_time = settings.reply_version = settings.reply_source = on;
    return settings;
}

// An empty answer and no answer are different results: "ping" without parameters gives an engaged
// empty string, a switched-off PING gives nullopt. CLIENTINFO lists just the commands whose
// switches are on, beside ACTION and itself.
TEST(CtcpReply, AnswersOnlyWhatIsSwitchedOn) {
    // 2024-01-01 00:00:00 UTC plus 123 ms, so the TIME case also proves that the milliseconds are
    // kept.
    constexpr std::int64_t kNow = 1'704'067'200'123;
    const auto on = replies(true);
    const auto off = replies(false);
    using Answer = std::optional<std::string>;
    const std::vector<std::tuple<std::string, std::string, GeneralSettings, Answer>> cases = {
        {"PING", "123 456", on, "123 456"},
        {"ping", "", on, ""},
        {"PING", "1", off, std::nullopt},
        {"TIME", "", on, "2024-01-01T00:00:00.123Z"},
        {"Time", "", off, std::nullopt},
        {"version", "", on, "vorn v1 [c] (os/cpu)"},
        {"VERSION", "", off, std::nullopt},
        {"SOURCE", "", on, std::string(ctcp_source_address())},
        {"SOURCE", "", off, std::nullopt},
        {"CLIENTINFO", "", on, "ACTION CLIENTINFO PING SOURCE TIME VERSION"},
        {"clientinfo", "x", off, "ACTION CLIENTINFO"},
        {"FINGER", "", on, std::nullopt},
        {"ACTION", "", on, std::nullopt},
        {"", "", on, std::nullopt},
    };
    for (const auto& [command, params, settings, answer] : cases) {
        EXPECT_EQ(ctcp_reply(command, params, "vorn v1 [c] (os/cpu)", kNow, settings), answer)
            << command;
    }
    GeneralSettings time_only = off;
    time_only.reply_time = true;
    EXPECT_EQ(ctcp_reply("CLIENTINFO", "", "", kNow, time_only), "ACTION CLIENTINFO TIME");
    // The address is a build setting, so only its scheme is compared.
    EXPECT_EQ(ctcp_source_address().substr(0, 8), "https://");
}

// The age must be at least 0 and below 86'400'000 ms. An age of 7 ms rounds to 0.01, and
// 86'399'999 ms is still inside and rounds up to 86400.00, while one millisecond more returns the
// text as it came. "-5" at time 0 would be 5 ms old, yet a negative stamp is not accepted. The two
// longest numbers are 2^64 and 2^64 - 1, both beyond a signed 64-bit value.
TEST(CtcpPingText, ShowsRoundTripsOfTheLastDay) {
    constexpr std::int64_t kNow = 1'704'067'200'000;
    const auto stamp = [](std::int64_t millis) { return std::to_string(millis); };
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> cases = {
        {stamp(kNow - 1250), kNow, "1.25 seconds"},
        {"+" + stamp(kNow - 1250), kNow, "1.25 seconds"},
        {stamp(kNow), kNow, "0.00 seconds"},
        {stamp(kNow - 7), kNow, "0.01 seconds"},
        {stamp(kNow - 86'399'999), kNow, "86400.00 seconds"},
        {stamp(kNow - 86'400'000), kNow, stamp(kNow - 86'400'000)},
        {stamp(kNow + 1), kNow, stamp(kNow + 1)},
        {"abc", kNow, "abc"},
        {"", kNow, ""},
        {"+", kNow, "+"},
        {"-", kNow, "-"},
        {"-5", 0, "-5"},
        {"++5", kNow, "++5"},
        {"5 ", kNow, "5 "},
        {"18446744073709551616", kNow, "18446744073709551616"},
        {"18446744073709551615", kNow, "18446744073709551615"},
        {"0", 1000, "1.00 seconds"},
        {"0", -1, "0"},
    };
    for (const auto& [params, now, text] : cases) {
        EXPECT_EQ(ctcp_ping_text(params, now), text) << params;
    }
}

// Parameters are not trimmed: " x" keeps its own space behind the separator, hence two spaces.
TEST(JoinCommandArgs, OmitsTheSpaceWithoutParameters) {
    EXPECT_EQ(join_command_args("PING", ""), "PING");
    EXPECT_EQ(join_command_args("PING", "123"), "PING 123");
    EXPECT_EQ(join_command_args("VERSION", " x"), "VERSION  x");
}

}  // namespace
}  // namespace vorn
