// Calling commands as the shell does: an invocation whose reply lands in a
// future the test waits on, with a generous guard against a hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/command_invocation.hpp"
#include "tests/support/hang_guard.hpp"

namespace vorn::test {

struct PendingCall {
    CommandInvocation invocation;
    std::future<CommandOutcome> reply;

    bool answered() const {
        return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // The answer, waiting for an asynchronous command's task.
    CommandOutcome wait() {
        if (reply.wait_for(kHangGuard) != std::future_status::ready) {
            std::fputs("a command under test never answered\n", stderr);
            std::abort();
        }
        return reply.get();
    }
};

inline PendingCall command_call(std::string name, std::string body) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    PendingCall call{CommandInvocation{std::move(name), std::move(body), {}},
                     promise->get_future()};
    call.invocation.reply =
        CommandReply([promise](CommandOutcome outcome) { promise->set_value(std::move(outcome)); });
    return call;
}

// The reply's JSON text, or the error sentence prefixed with "error: ".
inline std::string reply_text(CommandOutcome outcome) {
    return outcome ? *outcome : "error: " + outcome.error();
}

}  // namespace vorn::test
