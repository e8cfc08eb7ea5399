// The keepalive of a registered session: a server silent for a while is
// probed with a PING, and a probe left unanswered ends the session. Every
// server line pushes the probe back while none is outstanding; once one is,
// only the PONG carrying its token counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/irc/message.hpp"
#include "core/runtime/waker.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

struct PingState {
    std::optional<std::string> token;  // the PING waiting for its PONG
    SteadyClock::time_point deadline;  // when the keepalive step runs next
    std::uint64_t counter = 0;         // PINGs sent this session
};

// What a keepalive step found: nothing to do (the timer woke early), a
// token to send in a new PING, or the outstanding PING's time ran out.
using PingDue = std::variant<std::monostate, std::string, PingTimeout>;

// Runs the keepalive step at `now`; a new probe has `answer_within` for
// its PONG.
PingDue next_ping(PingState& state, SteadyClock::time_point now,
                  SteadyClock::duration answer_within);

// The bookkeeping for one server line: without a probe out, any line moves
// the deadline to `now + silence`; with one, only its PONG does (clearing it).
void note_server_line(PingState& state, const Message& message, SteadyClock::time_point now,
                      SteadyClock::duration silence);

// A wake-up: probe at once unless a probe is already out.
void wake_keepalive(PingState& state, SteadyClock::time_point now);

// "PING :{token}\r\n".
std::string ping_line(const std::string& token);

}  // namespace vorn
