// Reading, from the test thread, the requests that commands put on an idle
// session (command_states.hpp), and answering them as the session would.
#pragma once

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "core/session/session_request.hpp"
#include "tests/support/command_states.hpp"

namespace vorn::test {

// The next queued request, waiting up to `limit` for a command's task to
// queue it; none when nothing came.
inline std::optional<SessionRequest> take_request(
    IdleSession& session, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto request = session.requests.try_receive()) {
            return std::move(request).value();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Whether nothing is queued now; call it once the command has answered.
inline bool nothing_queued(IdleSession& session) {
    return !session.requests.try_receive();
}

// Answers as the session does after writing the request's lines.
inline void answer_sent(SessionRequest& request, std::string nickname, bool echo_expected) {
    (void)request.reply->send(RequestAnswer(SentLine{std::move(nickname), echo_expected}));
}

inline void answer_refused(SessionRequest& request, std::string sentence) {
    (void)request.reply->send(RequestAnswer(fail(std::move(sentence))));
}

}  // namespace vorn::test
