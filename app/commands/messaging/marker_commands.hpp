// Telling a running server about the user's reading and writing rather than
// sending a message: how far a conversation was read (the read-marker
// extension), and whether the user is typing (a "+typing" TAGMSG, which the
// session may decide not to send at all). Neither stores anything.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/irc/session_event.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

// `time`: milliseconds since 1970, sent unchanged as the marker's timestamp.
asio::awaitable<Result<void>> mark_read(std::int64_t id, std::string target, std::int64_t time,
                                        Sessions& sessions);

asio::awaitable<Result<void>> set_typing(std::int64_t id, std::string target, Typing state,
                                         Sessions& sessions);

}  // namespace vorn
