// The IRCv3 capability values registration reads: the list carried by a CAP
// line, whether a list offers SASL, whether the bouncer-networks extension was
// granted, the strict-transport (sts) value, and the capabilities vorn asks a
// server for. Capability names are compared byte for byte, as IRCv3 defines
// them case-sensitively.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/message.hpp"

namespace vorn {

// Every capability vorn requests apart from "sasl", in no particular order
// (a request follows the order of the server's listing).
inline constexpr std::array<std::string_view, 17> kRequestedCapabilities = {
    "multi-prefix",
    "userhost-in-names",
    "away-notify",
    "chghost",
    "message-tags",
    "server-time",
    "echo-message",
    "batch",
    "draft/chathistory",
    "account-notify",
    "extended-join",
    "setname",
    "draft/read-marker",
    "draft/message-redaction",
    "draft/multiline",
    "soju.im/bouncer-networks",
    "soju.im/bouncer-networks-notify",
};

inline constexpr std::string_view kBouncerNetworksCapability = "soju.im/bouncer-networks";

bool is_requested_capability(std::string_view name);

// The list of one CAP line and whether more lines of it follow ("*").
struct CapList {
    bool more = false;
    std::string_view list;

    friend bool operator==(const CapList&, const CapList&) = default;
};

// From the third and fourth parameters of a CAP message (after the target and
// the subcommand): "CAP * LS * :a b" gives more and "a b"; "CAP * LS :a b"
// gives "a b" alone.
CapList cap_list_param(std::optional<std::string_view> third,
                       std::optional<std::string_view> fourth);

// The same from a parsed CAP message.
CapList cap_list_of(const Message& message);

// The entries of a capability list, split at white space.
std::vector<std::string_view> cap_list_entries(std::string_view list);

// True when an entry's key (the text before its first "=") is exactly "sasl".
bool cap_list_has_sasl(std::string_view list);

bool has_bouncer_networks_cap(const std::vector<std::string>& names);

// A strict-transport policy as a server announced it.
struct StsValue {
    std::optional<std::uint16_t> port;  // never 0
    std::optional<std::uint64_t> duration;

    friend bool operator==(const StsValue&, const StsValue&) = default;
};

// Reads "port=6697,duration=300": comma-separated key=value items, later ones
// winning; an unreadable port or duration clears it.
StsValue parse_sts_value(std::string_view value);

}  // namespace vorn
