// Where a received message belongs and what it is to us: the conversation it
// is stored in, whether we sent it, and whether it went to a channel.
//
// A private message to us belongs to its sender's conversation; everything
// else to its target. Names compare under the server's casemapping but the
// conversation keeps the spelling it arrived with, so the profile can
// remember how to show it. Only a target that looks like a channel counts as
// one: our own echoed private messages go to a nickname, and must not be
// taken for channel lines by the mention and monitor tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/wall_clock.hpp"
#include "core/irc/casemap.hpp"

namespace vorn {

// The conversation of a line from `sender` to `target`, as received.
std::string conversation_of(std::string_view sender, std::string_view target,
                            std::string_view nickname, Casemapping mapping);

struct MessageRoles {
    bool own = false;             // the sender is us
    bool channel_target = false;  // sent to a channel

    bool operator==(const MessageRoles&) const = default;
};

MessageRoles message_roles(std::string_view sender, std::string_view target,
                           std::string_view nickname, Casemapping mapping);

}  // namespace vorn
