/*
 * Turns a typing state into a TAGMSG request and reduces the session's answer to success or an
 * error text.
 */
#include "core/session/requests/typing_request.hpp"

#include "core/session/requests/request_senders.hpp"

namespace vorn {

boost::asio::awaitable<Result<void, std::string>> send_typing(SessionHandle& handle,
                                                              std::string_view target,
                                                              Typing state) {
    // The target goes into the line unescaped, so it must be one token.
    if (!is_message_target(target)) {
        co_return fail(std::string(kEnterOneTarget));
    }
    SessionRequest request;
    request.line =
        SecretBuffer("@+typing=" + std::string(to_text(state)) + " TAGMSG " + std::string(target));
    // Lets the session match the notification to its target without parsing the line.
    request.typing_update = TypingUpdate{std::string(target), state};
    auto answer = co_await send_request(handle, std::move(request));
    if (!answer) {
        co_return fail(std::move(answer).error());
    }
    co_return ok<std::string>();
}

}  // namespace vorn
