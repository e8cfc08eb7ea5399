// Reading the IRCv3 "+typing" client tag (its states are those of the typing
// event), and the server's CLIENTTAGDENY refusal of client tags, which
// decides whether typing notifications are sent at all.
#pragma once

#include <optional>
#include <string_view>

#include "core/irc/session_event.hpp"

namespace vorn {

// The state a "+typing" value names, exactly and in lower case.
std::optional<Typing> parse_typing(std::string_view value);

// Whether the server's CLIENTTAGDENY value refuses the client tag `tag`
// (named without its "+"). Names compare byte for byte.
bool client_tag_denied(std::string_view deny_list, std::string_view tag);

}  // namespace vorn
