/*
 * Files the command rows by name length at construction and throws if one cannot be filed. After
 * that the table stays fixed, so each call searches one bucket and runs the row it finds, in place
 * or as a spawned task.
 */
#include "app/commands/dispatch/command_dispatcher.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/base/fatal_error.hpp"
#include "core/runtime/spawn.hpp"

namespace vorn {

CommandDispatcher::CommandDispatcher(AppStates& states, Runtime& runtime,
                                     std::vector<CommandRoute> routes)
    : m_context{&states, &runtime} {
    for (CommandRoute& route : routes) {
        // The length test must come first: `find` also answers nullptr for a 33-byte name, which
        // would then index past the end of `m_by_length`.
        if (route.name.size() > kLongestName || find(route.name) != nullptr) {
            throw FatalError("command table holds an unusable name: " + std::string(route.name));
        }
        m_by_length[route.name.size()].push_back(route);
    }
}

const CommandRoute* CommandDispatcher::find(std::string_view name) const {
    if (name.size() > kLongestName) {
        return nullptr;
    }
    for (const CommandRoute& route : m_by_length[name.size()]) {
        // Names in one bucket share their length, so comparing that many bytes decides full
        // equality.
        if (std::memcmp(route.name.data(), name.data(), name.size()) == 0) {
            return &route;
        }
    }
    return nullptr;
}

bool CommandDispatcher::invoke_handler(CommandInvocation& invocation) const {
    const CommandRoute* route = find(invocation.name);
    if (route == nullptr) {
        return false;
    }
    if (route->run_sync != nullptr) {
        route->run_sync(*route, invocation, m_context);
    } else {
        // Nothing keeps the task: it owns the invocation until it answers.
        // It runs on the command threads, never beside a connection, since
        // it may wait for the profile or `Sessions`.
        spawn(m_context.runtime->command_strand(),
              route->run_async(*route, std::move(invocation), m_context));
    }
    return true;
}

CommandHandler make_command_handler(AppStates& states, Runtime& runtime,
                                    std::vector<CommandRoute> routes) {
    auto dispatcher = std::make_shared<const CommandDispatcher>(states, runtime, std::move(routes));
    // The closure shares ownership of the dispatcher, keeping its rows alive as long as the
    // handler. `states` and `runtime` are held by plain pointer and must outlive it.
    return [dispatcher](CommandInvocation& invocation) {
        return dispatcher->invoke_handler(invocation);
    };
}

}  // namespace vorn
