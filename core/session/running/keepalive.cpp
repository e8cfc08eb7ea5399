/*
 * Keeps one deadline with two meanings: without a token it is when to probe, with one it is when
 * the probe has failed.
 */
#include "core/session/running/keepalive.hpp"

#include <algorithm>

namespace vorn {

PingDue next_ping(PingState& state, SteadyClock::time_point now,
                  SteadyClock::duration answer_within) {
    if (now < state.deadline) {
        return std::monostate{};
    }
    if (state.token) {
        return PingTimeout{};
    }
    // A fresh number per probe keeps a late PONG from answering a newer PING.
    ++state.counter;
    state.token = "vorn-" + std::to_string(state.counter);
    state.deadline = now + answer_within;
    return *state.token;
}

void note_server_line(PingState& state, const Message& message, SteadyClock::time_point now,
                      SteadyClock::duration silence) {
    if (!state.token) {
        state.deadline = now + silence;
        return;
    }
    if (message.command != "PONG" || message.params.empty()) {
        return;
    }
    // Servers usually put their own name first and the token second; a lone parameter is taken as
    // the token.
    const std::string& answered =
        message.params.size() >= 2 ? message.params[1] : message.params[0];
    if (answered == *state.token) {
        state.token.reset();
        state.deadline = now + silence;
    }
}

void wake_keepalive(PingState& state, SteadyClock::time_point now) {
    // min() never postpones a probe already due.
    if (!state.token) {
        state.deadline = std::min(state.deadline, now);
    }
}

std::string ping_line(const std::string& token) {
    return "PING :" + token + "\r\n";
}

}  // namespace vorn
