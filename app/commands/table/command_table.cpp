// One line per command: its name, then the keys of its JSON arguments in the
// order they are read. A command whose body is not written yet has no row,
// and the shell answers it as an unknown command.
#include "app/commands/table/command_table.hpp"

#include "app/commands/connect/connect_flow.hpp"
#include "app/commands/connect/disconnect_command.hpp"
#include "app/commands/connect/saved_sign_in_connect.hpp"
#include "app/commands/events/subscriptions.hpp"
#include "app/commands/live/channel_commands.hpp"
#include "app/commands/live/channel_list_commands.hpp"
#include "app/commands/live/network_commands.hpp"
#include "app/commands/messaging/marker_commands.hpp"
#include "app/commands/messaging/message_commands.hpp"
#include "app/commands/profile/about_commands.hpp"
#include "app/commands/profile/backup_commands.hpp"
#include "app/commands/profile/draft_commands.hpp"
#include "app/commands/profile/history_commands.hpp"
#include "app/commands/profile/server_commands.hpp"
#include "app/commands/profile/server_lifecycle_commands.hpp"
#include "app/commands/settings/certificate_commands.hpp"
#include "app/commands/settings/general_settings_commands.hpp"
#include "app/commands/settings/ignore_commands.hpp"
#include "app/commands/settings/rule_commands.hpp"
#include "app/commands/settings/secret_commands.hpp"

namespace vorn {

// Builds the list anew on each call. Each row binds a function to the name callers send, and the
// keys fill its leading parameters by position: for delete_server_password, "id" and "confirmed"
// fill the first two, while the profile and runtime after them have no key. The compiler does not
// compare the strings with the function or parameter names, so a misspelt name or two swapped keys
// can go unnoticed until a call is made. A key also appears in the error for a bad argument, so
// renaming one changes both the request format and that text.
std::vector<CommandRoute> command_routes() {
    return {
        // Following a server's events.
        command<&subscribe_server>("subscribe_server", "id"),
        command<&unsubscribe>("unsubscribe", "subscription"),
        command<&next_events>("next_events", "subscription"),
        // Connecting.
        command<&connect_server>("connect_server", "id", "auth", "useSaved", "serverPassword",
                                 "useSavedServerPassword", "useClientCertificate"),
        command<&connect_network>("connect_network", "id"),
        command<&autoconnect>("autoconnect"),
        command<&disconnect_server>("disconnect_server", "id", "quit"),

        // Talking on a running server.
        command<&send_message>("send_message", "id", "target", "text"),
        command<&send_multiline>("send_multiline", "id", "target", "lines"),
        command<&send_notice>("send_notice", "id", "target", "text"),
        command<&send_ctcp>("send_ctcp", "id", "target", "command", "params"),
        command<&mark_read>("mark_read", "id", "target", "time"),
        command<&set_typing>("set_typing", "id", "target", "state"),

        // Channels, users and raw lines on a running server.
        command<&join_channel>("join_channel", "id", "channel", "key"),
        command<&part_channel>("part_channel", "id", "channel", "reason"),
        command<&change_nickname>("change_nickname", "id", "nickname"),
        command<&set_realname>("set_realname", "id", "realname"),
        command<&set_topic>("set_topic", "id", "channel", "topic"),
        command<&set_mode>("set_mode", "id", "target", "change"),
        command<&kick_member>("kick_member", "id", "channel", "nickname", "reason"),
        command<&whois>("whois", "id", "nickname"),
        command<&send_raw>("send_raw", "id", "line"),
        // A bouncer's networks.
        command<&add_network>("add_network", "id", "settings", "password"),
        command<&change_network>("change_network", "id", "settings", "password"),
        command<&delete_network>("delete_network", "id", "confirmed"),
        // The channel list.
        command<&request_channel_list>("request_channel_list", "id", "force"),
        command<&search_channel_list>("search_channel_list", "id", "query"),
        // Adding and removing servers.
        command<&add_server>("add_server", "server", "details"),
        command<&remove_server>("remove_server", "id", "keepHistory", "confirmed"),
        command<&retry_credential_cleanup>("retry_credential_cleanup"),

        // Saved servers.
        command<&list_servers>("list_servers"),
        command<&list_archived_servers>("list_archived_servers"),
        command<&update_server>("update_server", "id", "server", "details"),
        command<&delete_archived_server>("delete_archived_server", "id", "confirmed"),
        command<&pending_credential_cleanup>("pending_credential_cleanup"),
        command<&set_network_connect>("set_network_connect", "id", "connect"),

        // History, drafts and conversations.
        command<&load_history>("load_history", "id", "buffer"),
        command<&load_history_after>("load_history_after", "id", "buffer", "after"),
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

        // Saved secrets.
        command<&saved_sign_in>("saved_sign_in", "id"),
        command<&save_server_password>("save_server_password", "id", "input"),
        command<&save_sasl_credentials>("save_sasl_credentials", "id", "auth"),
        command<&save_nickserv_password>("save_nickserv_password", "id", "input"),
        command<&save_proxy_password>("save_proxy_password", "id", "input"),
        command<&delete_server_password>("delete_server_password", "id", "confirmed"),
        command<&delete_sasl_credentials>("delete_sasl_credentials", "id", "confirmed"),
        command<&delete_nickserv_password>("delete_nickserv_password", "id", "confirmed"),
        command<&delete_proxy_password>("delete_proxy_password", "id", "confirmed"),

        // General and proxy settings.
        command<&general_settings>("general_settings"),
        command<&set_general_settings>("set_general_settings", "settings"),
        command<&proxy_settings>("proxy_settings"),
        command<&set_proxy_settings>("set_proxy_settings", "settings"),

        // Mention and channel-monitor rules and their feeds.
        command<&mention_rules>("mention_rules"),
        command<&set_mention_rules>("set_mention_rules", "rules"),
        command<&monitor_rules>("monitor_rules"),
        command<&set_monitor_rules>("set_monitor_rules", "rules"),
        command<&list_mentions>("list_mentions"),
        command<&list_monitored>("list_monitored"),
        command<&clear_mentions>("clear_mentions"),
        command<&clear_monitor>("clear_monitor"),

        // Ignore lists.
        command<&list_ignores>("list_ignores", "id"),
        command<&add_ignore>("add_ignore", "id", "nick", "channel"),
        command<&remove_ignore>("remove_ignore", "id", "nick", "channel"),

        // Certificates.
        command<&load_trusted_roots>("load_trusted_roots", "path"),
        command<&save_client_certificate>("save_client_certificate", "id", "certPath", "keyPath"),
        command<&clear_client_certificate>("clear_client_certificate", "id"),
        command<&trust_certificate>("trust_certificate", "id", "fingerprint"),

        // The application itself.
        command<&about>("about"),
        command<&default_nickname>("default_nickname"),
        command<&quit_app>("quit_app"),
    };
}

}  // namespace vorn
