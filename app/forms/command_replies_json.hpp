// The JSON form of command replies: one writer per record, each one object
// with every member in its fixed order (null for an absent value), and the
// text of a whole reply.
#pragma once

#include <string>

#include "app/forms/enumeration_json.hpp"
#include "app/forms/reply_records.hpp"
#include "core/json/writer.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/net/settings/trusted_root.hpp"
#include "core/profile/database/backup_files.hpp"
#include "core/profile/history/feeds.hpp"
#include "core/profile/history/history_settings.hpp"
#include "core/profile/history/message_history.hpp"
#include "core/profile/servers/ignores.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_details.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "core/rules/rules.hpp"
#include "core/state/channel_list_cache.hpp"
#include "core/state/channel_list_search.hpp"

namespace vorn {

void serialize_autoconnect_outcome(const AutoconnectOutcome& outcome, json::Writer& writer);
// An array of its four fields, not an object.
void serialize_sent_message(const SentMessage& sent, json::Writer& writer);
void serialize_server_removed(const ServerRemoved& removed, json::Writer& writer);
void serialize_saved_server(const SavedServer& server, json::Writer& writer);
void serialize_server_details(const ServerDetails& details, json::Writer& writer);
void serialize_proxy_settings(const ProxySettings& settings, json::Writer& writer);
void serialize_trusted_root(const TrustedRoot& root, json::Writer& writer);
void serialize_history_message(const HistoryMessage& message, json::Writer& writer);
void serialize_feed_message(const FeedMessage& message, json::Writer& writer);
void serialize_saved_sign_in(const SavedSignIn& sign_in, json::Writer& writer);
void serialize_general_settings_reply(const GeneralSettingsReply& reply, json::Writer& writer);
void serialize_about_info(const AboutInfo& about, json::Writer& writer);
void serialize_cleared_messages(const ClearedMessages& cleared, json::Writer& writer);
void serialize_history_settings(const HistorySettings& settings, json::Writer& writer);
void serialize_deleted_backups(const DeletedBackups& deleted, json::Writer& writer);
void serialize_backup_file(const BackupFile& file, json::Writer& writer);
void serialize_ignore_entry(const IgnoreEntry& entry, json::Writer& writer);
void serialize_channel_list_entry(const ChannelListEntry& entry, json::Writer& writer);
void serialize_channel_list_status(const ChannelListStatus& status, json::Writer& writer);

// A reply (a record, a list of records or an optional one) written into a new
// text buffer, which becomes the command's result.
template <class Reply>
std::string serialize_reply(const Reply& reply) {
    using json::write_json;  // lists and optional values; records are found by their type
    json::Writer writer;
    write_json(writer, reply);
    return writer.take();
}

// The reply of `mention_rules` and `monitor_rules`: the body's error text
// unchanged, or the rules written as one object.
Result<std::string> respond_mention_rules(Result<MentionRules> body);
Result<std::string> respond_monitor_rules(Result<MonitorRules> body);

// The hooks through which lists and nested records find the writers above
// (ServerDetails, ProxySettings, TrustedRoot and GeneralSettings have theirs
// beside their records).
inline void write_json(json::Writer& writer, const AutoconnectOutcome& outcome) {
    serialize_autoconnect_outcome(outcome, writer);
}
inline void write_json(json::Writer& writer, const SentMessage& sent) {
    serialize_sent_message(sent, writer);
}
inline void write_json(json::Writer& writer, const ServerRemoved& removed) {
    serialize_server_removed(removed, writer);
}
inline void write_json(json::Writer& writer, const SavedServer& server) {
    serialize_saved_server(server, writer);
}
inline void write_json(json::Writer& writer, const HistoryMessage& message) {
    serialize_history_message(message, writer);
}
inline void write_json(json::Writer& writer, const FeedMessage& message) {
    serialize_feed_message(message, writer);
}
inline void write_json(json::Writer& writer, const SavedSignIn& sign_in) {
    serialize_saved_sign_in(sign_in, writer);
}
inline void write_json(json::Writer& writer, const GeneralSettingsReply& reply) {
    serialize_general_settings_reply(reply, writer);
}
inline void write_json(json::Writer& writer, const AboutInfo& about) {
    serialize_about_info(about, writer);
}
inline void write_json(json::Writer& writer, const ClearedMessages& cleared) {
    serialize_cleared_messages(cleared, writer);
}
inline void write_json(json::Writer& writer, const HistorySettings& settings) {
    serialize_history_settings(settings, writer);
}
inline void write_json(json::Writer& writer, const DeletedBackups& deleted) {
    serialize_deleted_backups(deleted, writer);
}
inline void write_json(json::Writer& writer, const BackupFile& file) {
    serialize_backup_file(file, writer);
}
inline void write_json(json::Writer& writer, const IgnoreEntry& entry) {
    serialize_ignore_entry(entry, writer);
}
inline void write_json(json::Writer& writer, const ChannelListEntry& entry) {
    serialize_channel_list_entry(entry, writer);
}
inline void write_json(json::Writer& writer, const ChannelListStatus& status) {
    serialize_channel_list_status(status, writer);
}

}  // namespace vorn
