// The client-to-client protocol (CTCP) inside PRIVMSG and NOTICE texts:
// recognising a request or reply, the automatic answers vorn gives, and the
// round-trip time shown for a PING reply.
//
// ACTION is never a CTCP request or reply here: it is an emote and goes the
// way of ordinary messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/irc/general_settings.hpp"

namespace vorn {

struct CtcpMessage {
    std::string command;  // as received, letters and digits only
    std::string params;   // possibly empty

    friend bool operator==(const CtcpMessage&, const CtcpMessage&) = default;
};

// A text that begins with the byte 0x01: the command up to the first space,
// the parameters after it, less one closing 0x01. None for any other text,
// a command that is empty or not only ASCII letters and digits, or ACTION.
std::optional<CtcpMessage> parse_ctcp(std::string_view text);

// The automatic answer to a request (command in any ASCII case), or none
// when vorn does not answer it: PING, TIME, VERSION and SOURCE each behind
// their switch, CLIENTINFO always. `version` is the client version text.
std::optional<std::string> ctcp_reply(std::string_view command, std::string_view params,
                                      std::string_view version, std::int64_t now_millis,
                                      const GeneralSettings& settings);

// The web address of vorn's source, the answer to SOURCE (a build setting).
std::string_view ctcp_source_address();

// What a PING reply shows: the time since the stamp it carries, as
// "1.25 seconds", when it is a millisecond stamp of the last 24 hours; its
// text unchanged otherwise.
std::string ctcp_ping_text(std::string_view params, std::int64_t now_millis);

// "{command} {params}", or the command alone when there are no parameters.
std::string join_command_args(std::string_view command, std::string_view params);

}  // namespace vorn
