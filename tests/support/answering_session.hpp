// A current session stood in for by the test: every request put on it is
// noted and answered at once, with success or with the refusal the test set.
// Lets command tests see exactly which line a command asked to write.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/runtime.hpp"
#include "tests/support/command_states.hpp"

namespace vorn::test {

// What the session was asked: the line and the request's conditions.
struct NotedRequest {
    std::string line;
    std::optional<std::string> joined_channel;
    std::optional<std::string> capability;

    bool operator==(const NotedRequest&) const = default;
};

inline NotedRequest noted(std::string line, std::optional<std::string> joined_channel = {},
                          std::optional<std::string> capability = {}) {
    return {std::move(line), std::move(joined_channel), std::move(capability)};
}

class AnsweringSession {
public:
    // Starts answering on `runtime`; the handle goes into the caller's
    // `Sessions`. Answering ends when the last copy of the handle is gone.
    explicit AnsweringSession(Runtime& runtime) : AnsweringSession(runtime, idle_session()) {}

    // Later requests are refused with `sentence` (none: answered as written).
    void refuse_with(std::optional<std::string> sentence) {
        std::lock_guard lock(m_state->mutex);
        m_state->refusal = std::move(sentence);
    }

    std::vector<NotedRequest> take_requests() {
        std::lock_guard lock(m_state->mutex);
        return std::exchange(m_state->requests, {});
    }

    SessionHandle handle;

private:
    AnsweringSession(Runtime& runtime, IdleSession idle)
        : handle(std::move(idle.handle)), m_state(std::make_shared<State>()) {
        asio::co_spawn(runtime.executor(), answer(std::move(idle.requests), m_state),
                       asio::detached);
    }

    struct State {
        std::mutex mutex;
        std::vector<NotedRequest> requests;
        std::optional<std::string> refusal;
    };

    static asio::awaitable<void> answer(Receiver<SessionRequest> requests,
                                        std::shared_ptr<State> state) {
        while (auto request = co_await requests.receive()) {
            RequestAnswer answer = SentLine{"me", false};
            {
                std::lock_guard lock(state->mutex);
                std::optional<std::string> capability;
                if (request->capability) {
                    capability = request->capability->name;
                }
                state->requests.push_back({std::string(request->line.view()),
                                           request->joined_channel, std::move(capability)});
                if (state->refusal) {
                    answer = fail(*state->refusal);
                }
            }
            if (request->reply) {
                (void)request->reply->send(std::move(answer));
            }
        }
    }

    std::shared_ptr<State> m_state;
};

}  // namespace vorn::test
