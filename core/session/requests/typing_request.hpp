// Telling the other side of a conversation that the user is typing: a TAGMSG
// with the "+typing" client tag. The session decides whether it really goes
// out (its typing memory); either way the caller hears success.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/session_event.hpp"
#include "core/session/session_handle.hpp"

namespace vorn {

inline constexpr std::string_view kEnterOneTarget = "Enter one channel or nickname.";

boost::asio::awaitable<Result<void, std::string>> send_typing(SessionHandle& handle,
                                                              std::string_view target,
                                                              Typing state);

}  // namespace vorn
