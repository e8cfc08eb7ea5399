// The single door through which the interface reaches the native side.
//
// A name is matched by exact byte equality and without allocating: one look
// at its length, then one comparison per name of that length. A command that
// runs on the calling thread answers before invoke_handler returns; any other
// moves the whole invocation into a new task and answers from there. An
// unknown name is dropped unanswered, and the shell answers it.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "app/commands/dispatch/command_route.hpp"
#include "app/shell/command_invocation.hpp"

namespace vorn {

class CommandDispatcher {
public:
    // Every name in `routes` must be unique.
    CommandDispatcher(AppStates& states, Runtime& runtime, std::vector<CommandRoute> routes);

    // True when a command has the invocation's name (it is then answered, now
    // or by its task); false leaves the invocation untouched.
    bool invoke_handler(CommandInvocation& invocation) const;

    // The row of `name`, if a command has it.
    const CommandRoute* find(std::string_view name) const;

private:
    // Longer names than this match nothing.
    static constexpr std::size_t kLongestName = 32;

    CommandContext m_context;
    std::array<std::vector<CommandRoute>, kLongestName + 1> m_by_length;
};

// The shell's command handler over `routes` (the program hands in the full
// command table).
CommandHandler make_command_handler(AppStates& states, Runtime& runtime,
                                    std::vector<CommandRoute> routes);

}  // namespace vorn
