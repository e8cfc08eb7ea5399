// CTCP bodies are short and answers are built rarely (a handful per minute at
// most), so clarity wins over avoiding copies here.
#include "core/irc/ctcp.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/base/ascii.hpp"
#include "core/irc/server_time.hpp"

#ifndef VORN_SOURCE_URL
#error "VORN_SOURCE_URL must be set by the build"
#endif

namespace vorn {
namespace {

constexpr char kDelimiter = '\x01';

// Replies older than a day are not round trips worth timing.
constexpr std::int64_t kLongestPingMillis = 86'399'999;

// Written out as ranges so that the answer depends neither on the locale nor on the sign of char;
// a non-ASCII byte is simply false.
bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Uses the same switches as ctcp_reply, so a command that is turned off is not advertised. A new
// command has to be added in both places.
std::string client_info(const GeneralSettings& settings) {
    std::string answer = "ACTION CLIENTINFO";
    if (settings.reply_ping) {
        answer += " PING";
    }
    if (settings.reply_source) {
        answer += " SOURCE";
    }
    if (settings.reply_time) {
        answer += " TIME";
    }
    if (settings.reply_version) {
        answer += " VERSION";
    }
    return answer;
}

// ASCII digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> read_stamp(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::uint64_t stamp = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), stamp);
    // from_chars stops at the first non-digit without an error, so the end is compared too: "12ab"
    // is refused, as are "++5" and a number beyond 64 bits.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return stamp;
}

}  // namespace

// "\x01PING 123\x01" gives the command "PING" and the params "123". The closing delimiter may be
// absent. Text that is not CTCP, a malformed command and ACTION in any letter case all give
// nullopt.
std::optional<CtcpMessage> parse_ctcp(std::string_view text) {
    if (text.empty() || text.front() != kDelimiter) {
        return std::nullopt;
    }
    auto body = text.substr(1);
    if (!body.empty() && body.back() == kDelimiter) {
        body.remove_suffix(1);
    }
    const auto space = body.find(' ');
    const auto command = body.substr(0, space);
    if (command.empty() || !std::all_of(command.begin(), command.end(), is_ascii_alphanumeric) ||
        ascii::equals_ignoring_case(command, "ACTION")) {
        return std::nullopt;
    }
    // Without the test for npos, space + 1 would wrap to 0 and the whole body would be returned as
    // params.
    const auto params =
        space == std::string_view::npos ? std::string_view{} : body.substr(space + 1);
    return CtcpMessage{std::string(command), std::string(params)};
}

std::optional<std::string> ctcp_reply(std::string_view command, std::string_view params,
                                      std::string_view version, std::int64_t now_millis,
                                      const GeneralSettings& settings) {
    // Only the comparison uses the upper-case form, so "ping" is answered like "PING". A command
    // that is switched off falls through to nullopt at the end, just as an unknown one does.
    const auto upper = ascii::to_upper(command);
    if (upper == "PING" && settings.reply_ping) {
        return std::string(params);
    }
    if (upper == "TIME" && settings.reply_time) {
        return format_server_time(now_millis);
    }
    if (upper == "VERSION" && settings.reply_version) {
        return std::string(version);
    }
    if (upper == "SOURCE" && settings.reply_source) {
        return std::string(ctcp_source_address());
    }
    // CLIENTINFO has no switch of its own; the settings shape its answer instead.
    if (upper == "CLIENTINFO") {
        return client_info(settings);
    }
    return std::nullopt;
}

std::string_view ctcp_source_address() {
    return VORN_SOURCE_URL;
}

std::string ctcp_ping_text(std::string_view params, std::int64_t now_millis) {
    const auto stamp = read_stamp(params);
    // The order matters. A negative clock is ruled out before it is cast to unsigned, where it
    // would become huge, and a stamp no later than now is known to fit the signed cast in the
    // subtraction. Params that are no usable stamp are returned as they came.
    if (!stamp || now_millis < 0 || *stamp > static_cast<std::uint64_t>(now_millis) ||
        now_millis - static_cast<std::int64_t>(*stamp) > kLongestPingMillis) {
        return std::string(params);
    }
    const auto elapsed = static_cast<double>(now_millis - static_cast<std::int64_t>(*stamp));
    std::array<char, 32> digits{};
    // A stamp of 1000 read at 2500 is 1500 ms, shown as "1.50 seconds".
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                         elapsed / 1000.0, std::chars_format::fixed, 2);
    (void)ec;  // at most 86399.999 seconds: "86400.00" fits
    return std::string(digits.data(), end) + " seconds";
}

std::string join_command_args(std::string_view command, std::string_view params) {
    std::string joined(command);
    // Empty params add no trailing space, so a bare command comes back unchanged.
    if (!params.empty()) {
        joined.push_back(' ');
        joined += params;
    }
    return joined;
}

}  // namespace vorn
