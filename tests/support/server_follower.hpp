// Following a running server as the interface does: subscribe_server, then
// next_events until something arrives, keeping every reply for later checks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/hang_guard.hpp"

namespace vorn::test {

// A command's reply text through the dispatcher, waiting for a task.
inline std::string dispatch(const CommandDispatcher& dispatcher, const std::string& name,
                            const std::string& body = "{}") {
    auto pending = command_call(name, body);
    EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
    return reply_text(pending.wait());
}

class ServerFollower {
public:
    ServerFollower(const CommandDispatcher& dispatcher, std::int64_t server_id)
        : m_dispatcher(dispatcher) {
        m_seen =
            dispatch(dispatcher, "subscribe_server", "{\"id\": " + std::to_string(server_id) + "}");
        m_replies.push_back(m_seen);
        const std::size_t at = m_seen.find("\"subscription\":");
        EXPECT_NE(at, std::string::npos) << m_seen;
        if (at != std::string::npos) {
            const std::size_t from = at + 15;
            m_poll = "{\"subscription\": " +
                     m_seen.substr(from, m_seen.find_first_of(",}", from) - from) + "}";
        }
    }

    // Polls until the replies seen so far hold `text`; false after `limit` or
    // once the subscription has ended. A poll waits for the next event, so
    // the limit is checked between events (the call itself is bounded).
    bool wait_for(const std::string& text, std::chrono::seconds limit = kHangGuard) {
        if (!poll_until([&] { return m_seen.find(text) != std::string::npos; }, limit)) {
            ADD_FAILURE() << "never saw " << text << " in:\n" << m_seen;
            return false;
        }
        return true;
    }

    // Polls until `done` holds; false after `limit` or once the subscription
    // has ended, with the limit checked between events as above.
    bool poll_until(const std::function<bool()>& done, std::chrono::seconds limit = kHangGuard) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (m_poll.empty() || std::chrono::steady_clock::now() > end) {
                return false;
            }
            const std::string reply = dispatch(m_dispatcher, "next_events", m_poll);
            m_seen += reply;
            m_replies.push_back(reply);
            if (reply.find("\"type\":\"closed\"") != std::string::npos) {
                m_poll.clear();  // the subscription has ended: nothing more will come
            }
        }
        return true;
    }

    // Every reply of the subscription so far, the snapshot first.
    const std::string& seen() const { return m_seen; }
    // The same replies one by one.
    const std::vector<std::string>& replies() const { return m_replies; }

private:
    const CommandDispatcher& m_dispatcher;
    std::string m_seen;
    std::vector<std::string> m_replies;
    std::string m_poll;
};

}  // namespace vorn::test
