// One line per command: its name, then the keys of its JSON arguments in the
// order they are read. A command whose body is not written yet has no row,
// and the shell answers it as an unknown command.
#include "app/commands/command_table.hpp"

#include "app/commands/events/subscriptions.hpp"

namespace vorn {

std::vector<CommandRoute> command_routes() {
    return {
        // Following a server's events.
        command<&subscribe_server>("subscribe_server", "id"),
        command<&unsubscribe>("unsubscribe", "subscription"),
        command<&next_events>("next_events", "subscription"),
    };
}

}  // namespace vorn
