// Routing of received messages (see message_routing.hpp).
#include "core/journal/message_routing.hpp"

#include <chrono>

#include "core/irc/names.hpp"

namespace vorn {
namespace {

// Both functions compare names only after folding them under the server's casemapping, and use the
// spelling as received for what they return or test for a channel prefix. They share no state and
// can be called in either order.
constexpr std::string_view kServerBuffer = "*";

}  // namespace

std::string conversation_of(std::string_view sender, std::string_view target,
                            std::string_view nickname, Casemapping mapping) {
    const bool to_us = casefold(target, mapping) == casefold(nickname, mapping);
    // A sender that is empty or "*" names nobody to talk to, so such a line stays under its
    // target.
    if (to_us && !sender.empty() && sender != kServerBuffer) {
        return std::string(sender);
    }
    return std::string(target);
}

MessageRoles message_roles(std::string_view sender, std::string_view target,
                           std::string_view nickname, Casemapping mapping) {
    const std::string folded_nickname = casefold(nickname, mapping);
    MessageRoles roles;
    roles.own = casefold(sender, mapping) == folded_nickname;
    roles.channel_target = casefold(target, mapping) != folded_nickname &&
                           target != kServerBuffer && has_channel_prefix(target);
    return roles;
}

}  // namespace vorn
