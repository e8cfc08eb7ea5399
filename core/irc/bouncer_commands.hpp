// The requests that add, change and delete a network on a bouncer that offers
// the bouncer-networks extension, with the checks of what the user typed.
//
// Each refusal is a sentence shown to the user unchanged. The attribute text
// and the finished lines may hold the network password, so they come back in
// SecretBuffers that wipe themselves; the caller sends the line and drops it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/irc/network_settings.hpp"

namespace vorn {

// How the client is connected to the bouncer: a network password only ever
// travels over TLS.
enum class BouncerTransport { Plain, Tls };

// Whether empty nickname, username and realname are written: a change writes
// them, so that a cleared field is cleared on the bouncer too; an addition
// leaves them out.
enum class EmptyValues { Omit, Include };

// Checks `settings` (and whether a password may be sent) and builds the
// escaped attribute text: "name=...;host=...[;port=...];tls=0|1" then the
// nickname, username and realname, then ";pass=..." when a password is given
// (an empty one included).
Result<SecretBuffer> network_attributes(const NetworkSettings& settings,
                                        std::optional<std::string_view> password,
                                        BouncerTransport transport, EmptyValues empty_values);

// A netid fit to be written into a command: one token of at most 64 bytes
// that does not begin with ":"; else "Unknown bouncer network.".
Result<std::string> check_netid(std::string_view netid);

// "BOUNCER ADDNETWORK <attributes>", empty optional values left out.
Result<SecretBuffer> add_network_line(const NetworkSettings& settings,
                                      std::optional<std::string_view> password,
                                      BouncerTransport transport);

// "BOUNCER CHANGENETWORK <netid> <attributes>", empty values written. The
// netid is checked before the settings.
Result<SecretBuffer> change_network_line(std::string_view netid, const NetworkSettings& settings,
                                         std::optional<std::string_view> password,
                                         BouncerTransport transport);

// "BOUNCER DELNETWORK <netid>".
Result<SecretBuffer> delete_network_line(std::string_view netid);

}  // namespace vorn
