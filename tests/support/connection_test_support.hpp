// Drives a supervised connection from a test thread: writes a line through
// its current session the way a command does, and waits for the answer.
#pragma once

#include <string>

#include "core/session/supervision/connection_start.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn::test {

// Empty when the session wrote the line, else the sentence of its refusal.
inline std::string write_through_session(Runtime& runtime, const ConnectionHandle& connection,
                                         std::string line) {
    auto session = current_session(connection);
    if (!session) {
        return std::string(kServerDisconnected);
    }
    auto put = [](SessionHandle handle, std::string text) -> asio::awaitable<std::string> {
        auto [reply, answer] = make_oneshot<RequestAnswer>();
        SessionRequest request;
        request.line = SecretBuffer::take(text);
        request.reply.emplace(std::move(reply));
        if (!co_await handle.request_sender.send(std::move(request))) {
            co_return std::string(kServerDisconnected);
        }
        auto answered = co_await answer.receive();
        if (!answered) {
            co_return std::string(kServerDisconnected);
        }
        co_return *answered ? std::string() : std::move(answered->error());
    };
    return run_to_end(runtime.executor(), put(std::move(*session), std::move(line)));
}

}  // namespace vorn::test
