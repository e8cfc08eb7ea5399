// Routing of received messages (see message_routing.hpp).
#include "core/journal/message_routing.hpp"

#include <chrono>

namespace vorn {
namespace {

constexpr std::string_view kServerBuffer = "*";

bool is_channel_name(std::string_view target) {
    return !target.empty() && (target.front() == '#' || target.front() == '&');
}

}  // namespace

std::string conversation_of(std::string_view sender, std::string_view target,
                            std::string_view nickname, Casemapping mapping) {
    const bool to_us = casefold(target, mapping) == casefold(nickname, mapping);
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
                           target != kServerBuffer && is_channel_name(target);
    return roles;
}

}  // namespace vorn
