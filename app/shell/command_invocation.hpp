// One call of a native command by the page, as the shell hands it over: the
// command's name, its JSON argument object and the one-shot way back.
//
// The reply goes back exactly once. A synchronous command answers before the
// handler returns; an asynchronous one moves the whole invocation into its
// task and answers from there, so the reply may be sent from any thread (the
// shell marshals it to the thread that owns the page).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/result.hpp"

namespace vorn {

// Success is the reply's JSON text ("null" for an empty reply); failure is
// the sentence the page's call rejects with.
using CommandOutcome = Result<std::string, std::string>;

class CommandReply {
public:
    CommandReply() = default;
    explicit CommandReply(std::function<void(CommandOutcome)> deliver)
        : m_deliver(std::move(deliver)) {}

    CommandReply(CommandReply&&) noexcept = default;
    CommandReply& operator=(CommandReply&&) noexcept = default;
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;

    // Later calls do nothing: a call is answered once.
    void send(CommandOutcome outcome) {
        if (auto deliver = std::exchange(m_deliver, nullptr)) {
            deliver(std::move(outcome));
        }
    }

    bool answered() const { return !m_deliver; }

private:
    std::function<void(CommandOutcome)> m_deliver;
};

struct CommandInvocation {
    std::string name;
    std::string body;  // the JSON object of the arguments, as the page sent it
    CommandReply reply;
};

// The dispatcher the shell hands every invocation to. False: no command has
// that name; the invocation was dropped unanswered and the shell answers
// "Command {} not found" itself.
using CommandHandler = std::function<bool(CommandInvocation&)>;

inline constexpr std::string_view kCommandNotFound = "Command {} not found";

// "invalid args `{}` for command `{}`: {}" with the argument's key, the command
// and the reader's reason: how a call with an unreadable argument fails,
// whether the shell or the dispatcher reads it.
inline std::string invalid_argument_text(std::string_view command, std::string_view key,
                                         std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

}  // namespace vorn
