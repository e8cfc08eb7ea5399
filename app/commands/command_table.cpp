// One line per command: its name, then the keys of its JSON arguments in the
// order they are read. A command whose body is not written yet has no row,
// and the shell answers it as an unknown command.
#include "app/commands/command_table.hpp"

#include "app/commands/connect/connect_flow.hpp"
#include "app/commands/events/subscriptions.hpp"
#include "app/commands/profile/about_commands.hpp"
#include "app/commands/profile/backup_commands.hpp"
#include "app/commands/profile/draft_commands.hpp"
#include "app/commands/profile/history_commands.hpp"
#include "app/commands/profile/server_commands.hpp"

namespace vorn {

std::vector<CommandRoute> command_routes() {
    return {
        // Following a server's events.
        command<&subscribe_server>("subscribe_server", "id"),
        command<&unsubscribe>("unsubscribe", "subscription"),
        command<&next_events>("next_events", "subscription"),
        // Connecting.
        command<&connect_server>("connect_server", "id", "auth", "useSaved", "serverPassword",
                                 "useSavedServerPassword", "useClientCertificate"),

        // Saved servers.
        command<&list_servers>("list_servers"),
        command<&list_archived_servers>("list_archived_servers"),
        command<&update_server>("update_server", "id", "server", "details"),
        command<&delete_archived_server>("delete_archived_server", "id", "confirmed"),
        command<&pending_credential_cleanup>("pending_credential_cleanup"),
        command<&set_network_connect>("set_network_connect", "id", "connect"),

        // History, drafts and conversations.
        command<&load_history>("load_history", "id", "buffer"),
        command<&list_buffers>("list_buffers", "id"),
        command<&clear_history>("clear_history", "confirmed"),
        command<&clear_buffer>("clear_buffer", "id", "buffer", "confirmed"),
        command<&history_settings>("history_settings"),
        command<&set_history_enabled>("set_history_enabled", "enabled"),
        command<&set_retention>("set_retention", "days", "confirmed"),
        command<&load_draft>("load_draft", "id", "buffer"),
        command<&save_draft>("save_draft", "id", "buffer", "text"),
        command<&set_buffer_closed>("set_buffer_closed", "id", "buffer", "closed"),

        // The profile's upgrade and backups.
        command<&profile_needs_upgrade>("profile_needs_upgrade"),
        command<&upgrade_profile>("upgrade_profile"),
        command<&list_backups>("list_backups"),
        command<&delete_backups>("delete_backups", "names", "confirmed"),

        // The application itself.
        command<&about>("about"),
        command<&default_nickname>("default_nickname"),
    };
}

}  // namespace vorn
