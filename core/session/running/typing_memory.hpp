// What a session remembers of the typing notifications it let through, so
// that they stay rare: a repeated state is not sent again, "active" at most
// once per repeat interval, nothing to targets whose server answered one with
// an error, nothing while the server refuses the "typing" client tag. Only
// the session task touches it; a new session attempt starts empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/session_event.hpp"
#include "core/runtime/waker.hpp"
#include "core/session/session_limits.hpp"

namespace vorn {

// Past this many remembered targets the tables are pruned by age, and
// emptied when that is not enough.
inline constexpr std::size_t kTypingMemoryBound = 1000;

// Every key is a target folded under the session's casemapping.
struct TypingMemory {
    struct LastSent {
        Typing state = Typing::Active;
        SteadyClock::time_point at;
    };

    std::unordered_map<std::string, LastSent> typing_last;
    std::unordered_map<std::string, SteadyClock::time_point> typing_sent;
    std::unordered_set<std::string> typing_refused;
    bool typing_denied = false;  // the server's CLIENTTAGDENY covers "typing"
};

// What the typing test reads besides the memory.
struct TypingConditions {
    bool registered = false;
    bool message_tags = false;  // the capability was acknowledged
    bool send_typing = false;   // the user's switch, read afresh for each request
};

// The typing test of one notification: false when it is to be suppressed;
// otherwise it is remembered as sent now and the answer is true.
bool let_typing_through(TypingMemory& memory, const std::string& folded_target, Typing state,
                        const TypingConditions& conditions, SteadyClock::time_point now,
                        const SessionLimits& limits);

// A real message re-enables typing notifications: every CR LF separated
// PRIVMSG or NOTICE in `text` clears its target from the memory.
void forget_typing_targets(TypingMemory& memory, std::string_view text, Casemapping mapping);

// Whether nothing would be cleared by a message.
inline bool typing_targets_empty(const TypingMemory& memory) {
    return memory.typing_last.empty() && memory.typing_refused.empty();
}

// A 401 or 404 naming `folded_target` within the refusal interval of a
// typing notification to it answered that notification: the target gets no
// more of them. True when the reply was taken as such an answer.
bool note_typing_refused(TypingMemory& memory, const std::string& folded_target,
                         SteadyClock::time_point now, const SessionLimits& limits);

// Reads the CLIENTTAGDENY tokens of one ISUPPORT line (its parameters, our
// nickname first).
void note_typing_support(TypingMemory& memory, const std::vector<std::string>& isupport_params);

}  // namespace vorn
