// CTCP texts come from anyone who can message us. Recognition, the answers
// and the PING round-trip text must never crash, and an answer never holds
// a line break that would let the requester add a command to our reply.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/irc/ctcp.hpp"
#include "core/irc/session_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the reply switches, the rest is the message text.
    vorn::GeneralSettings settings;
    settings.reply_ping = (data[0] & 1) != 0;
    settings.reply_time = (data[0] & 2) != 0;
    settings.reply_version = (data[0] & 4) != 0;
    settings.reply_source = (data[0] & 8) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::int64_t now = static_cast<std::int64_t>(data[0]) * 1'000'003 - 50'000'000;

    (void)vorn::ctcp_ping_text(text, now);
    (void)vorn::pong_line(text);
    const auto ctcp = vorn::parse_ctcp(text);
    if (!ctcp) {
        return 0;
    }
    if (ctcp->command.empty() || ctcp->command.find(' ') != std::string::npos) {
        std::abort();
    }
    const auto answer = vorn::ctcp_reply(ctcp->command, ctcp->params, "vorn", now, settings);
    const auto shown = vorn::ctcp_ping_text(ctcp->params, now);
    if (answer && answer->find_first_of("\r\n") != std::string::npos &&
        text.find_first_of("\r\n") == std::string_view::npos) {
        std::abort();
    }
    (void)vorn::join_command_args(ctcp->command, shown);
    return 0;
}
