/*
 * Builds the read-marker line and the typing notice and hands each to the server's session, after
 * the session was found. The session's refusal, if there is one, becomes the command's error;
 * otherwise the reply carries no value.
 */
#include "app/commands/messaging/marker_commands.hpp"

#include <utility>

#include "app/commands/session_access.hpp"
#include "core/irc/server_time.hpp"
#include "core/session/requests/request_senders.hpp"
#include "core/session/requests/typing_request.hpp"

namespace vorn {

asio::awaitable<Result<void>> mark_read(std::int64_t id, std::string target, std::int64_t time,
                                        Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    // The target is pasted into the line as one parameter, so a space in it would push the
    // timestamp out of its place.
    if (!is_message_target(target)) {
        co_return fail(Error{std::string(kEnterOneTarget)});
    }
    // A time of 86401500 is written as 1970-01-02T00:00:01.500Z, milliseconds included.
    std::string line = "MARKREAD " + target + " timestamp=" + format_server_time(time);
    // The capability and its refusal sentence travel with the request, so the decision is left to
    // the session and not made here.
    auto sent = co_await request_connection(*session, std::move(line), kReadMarkerCapability,
                                            kReadMarkerRefusal);
    if (!sent) {
        co_return fail(Error{std::move(sent).error()});
    }
    co_return ok();
}

asio::awaitable<Result<void>> set_typing(std::int64_t id, std::string target, Typing state,
                                         Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    // The target is checked here, after the session was found.
    auto sent = co_await send_typing(*session, target, state);
    if (!sent) {
        co_return fail(Error{std::move(sent).error()});
    }
    co_return ok();
}

}  // namespace vorn
