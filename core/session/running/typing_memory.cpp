/*
 * Decides which typing notifications may go out, from what was last sent to each folded target and
 * what the server refused. A notification let through is recorded with its time; a refusal is
 * matched against that time and blocks the target until a message to it clears the entry.
 */
#include "core/session/running/typing_memory.hpp"

#include "core/irc/session_lines.hpp"
#include "core/irc/typing.hpp"

namespace vorn {
namespace {

bool repeats(const TypingMemory& memory, const std::string& folded_target, Typing state,
             SteadyClock::time_point now, const SessionLimits& limits) {
    const auto last = memory.typing_last.find(folded_target);
    if (last == memory.typing_last.end() || last->second.state != state) {
        return false;
    }
    // Active may be sent again once `typing_repeat` has passed; any other state counts as a repeat
    // for as long as its entry is kept.
    return state != Typing::Active || now - last->second.at < limits.typing_repeat;
}

void prune(TypingMemory& memory, SteadyClock::time_point now, const SessionLimits& limits) {
    // Pruning comes before the insertion, so `typing_last` never grows past the bound here. If
    // dropping expired entries is not enough, both tables are emptied: a repeat may then go out
    // early, and a refusal still on its way finds no match.
    if (memory.typing_last.size() < kTypingMemoryBound) {
        return;
    }
    std::erase_if(memory.typing_last,
                  [&](const auto& entry) { return now - entry.second.at >= limits.typing_repeat; });
    std::erase_if(memory.typing_sent,
                  [&](const auto& entry) { return now - entry.second >= limits.typing_refusal; });
    if (memory.typing_last.size() >= kTypingMemoryBound) {
        memory.typing_last.clear();
        memory.typing_sent.clear();
    }
}

}  // namespace

bool let_typing_through(TypingMemory& memory, const std::string& folded_target, Typing state,
                        const TypingConditions& conditions, SteadyClock::time_point now,
                        const SessionLimits& limits) {
    // Every check comes before the first change, so a notification held back leaves the earlier
    // state and times untouched.
    if (repeats(memory, folded_target, state, now, limits) || !conditions.registered ||
        memory.typing_denied || memory.typing_refused.contains(folded_target) ||
        !conditions.message_tags || !conditions.send_typing) {
        return false;
    }
    prune(memory, now, limits);
    memory.typing_last[folded_target] = TypingMemory::LastSent{state, now};
    memory.typing_sent[folded_target] = now;
    return true;
}

void forget_typing_targets(TypingMemory& memory, std::string_view text, Casemapping mapping) {
    for (;;) {
        const auto end = text.find("\r\n");
        // Without a further CR LF `end` is npos, and `substr` takes the whole rest, so an
        // unterminated last line is examined too.
        if (auto target = tagged_message_target(text.substr(0, end))) {
            const std::string folded = casefold(*target, mapping);
            memory.typing_last.erase(folded);
            memory.typing_sent.erase(folded);
            memory.typing_refused.erase(folded);
        }
        if (end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 2);
    }
}

bool note_typing_refused(TypingMemory& memory, const std::string& folded_target,
                         SteadyClock::time_point now, const SessionLimits& limits) {
    const auto sent = memory.typing_sent.find(folded_target);
    // A refusal exactly `typing_refusal` after the send is already too late to count.
    if (sent == memory.typing_sent.end() || now - sent->second >= limits.typing_refusal) {
        return false;
    }
    // Using up the send time means a second refusal of the same notification returns false.
    memory.typing_sent.erase(sent);
    memory.typing_refused.insert(folded_target);
    return true;
}

void note_typing_support(TypingMemory& memory, const std::vector<std::string>& isupport_params) {
    constexpr std::string_view deny = "CLIENTTAGDENY=";
    // Parameter 0 of an ISUPPORT reply is the client's nickname, not a token.
    for (std::size_t i = 1; i < isupport_params.size(); ++i) {
        const std::string_view token = isupport_params[i];
        if (token.starts_with(deny)) {
            memory.typing_denied = client_tag_denied(token.substr(deny.size()), "typing");
        } else if (token == "-CLIENTTAGDENY") {
            memory.typing_denied = false;
        }
    }
}

}  // namespace vorn
