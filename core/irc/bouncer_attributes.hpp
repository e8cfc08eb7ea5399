// The bouncer-networks attribute format and the bouncer's BOUNCER lines.
//
// A network's attributes travel as "key=value" pairs joined by ";", with
// values escaped so that they stay one IRC parameter: a space is "\s", ";" is
// "\:" and "\" is "\\". This file reads the NETWORK lines in which a bouncer
// describes its networks and names the request a bouncer answer refers to;
// building the requests themselves is in bouncer_commands.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/irc/session_event.hpp"  // BouncerNetwork

namespace vorn {

// The longest bouncer network id accepted, in bytes.
inline constexpr std::size_t kMaxNetidBytes = 64;

// Appends the escaped form of `value` to `out`. Only space, ";" and "\"
// change.
void escape_attribute_value(std::string& out, std::string_view value);
std::string escaped_attribute_value(std::string_view value);

// The plain value of an escaped one. Also understands "\r" and "\n"; a "\"
// before any other character is dropped, as is one at the very end.
std::string unescape_attribute_value(std::string_view value);

// "ADDNETWORK", "CHANGENETWORK" or "DELNETWORK" when `word` is one of them in
// any ASCII case; nothing otherwise (LISTNETWORKS included).
std::optional<std::string_view> bouncer_request_name(std::string_view word);

// "NETWORK <netid> *": the bouncer dropped that network.
struct RemovedBouncerNetwork {
    std::string netid;
    friend bool operator==(const RemovedBouncerNetwork&, const RemovedBouncerNetwork&) = default;
};

// Anything that is not a well-formed NETWORK line.
struct NoNetworkLine {
    friend bool operator==(const NoNetworkLine&, const NoNetworkLine&) = default;
};

using BouncerNetworkLine = std::variant<NoNetworkLine, BouncerNetwork, RemovedBouncerNetwork>;

// Reads the parameters of a BOUNCER line (after the command): "NETWORK"
// (any case), a netid of 1 to 64 bytes with no whitespace or control
// character, and optionally the attribute text or "*".
BouncerNetworkLine parse_bouncer_network(std::span<const std::string> params);

}  // namespace vorn
