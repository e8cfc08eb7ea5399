// The reply records' field tables; the writers only walk them.
#include "app/forms/command_replies_json.hpp"

#include "core/json/record.hpp"
#include "core/rules/rules_json.hpp"

namespace vorn {
namespace {

using json::written_field;

// Turns the records that commands answer with into JSON. Most functions hand their record and its
// field table to write_record, which emits an object with one key per row, so adding or renaming a
// reply field is a change to a table. Three others forward to writers defined elsewhere for
// details, proxies and trusted roots, and a sent message is written by hand as an array. The two
// respond functions differ again: they take a result that may have failed and return finished text
// instead of filling a writer.
constexpr std::array kAutoconnectOutcomeFields{
    written_field<&AutoconnectOutcome::id>("id"),
    written_field<&AutoconnectOutcome::error>("error"),
};

// A single field still gets a table, so the reply is an object with one named key and not a bare
// value.
constexpr std::array kServerRemovedFields{
    written_field<&ServerRemoved::credentials_deleted>("credentialsDeleted"),
};

// Whether the stored details were readable stays on the native side.
constexpr std::array kSavedServerFields{
    written_field<&SavedServer::id>("id"),
    written_field<&SavedServer::name>("name"),
    written_field<&SavedServer::host>("host"),
    written_field<&SavedServer::port>("port"),
    written_field<&SavedServer::nickname>("nickname"),
    written_field<&SavedServer::tls>("tls"),
    written_field<&SavedServer::autoconnect>("autoconnect"),
    written_field<&SavedServer::client_cert_path>("clientCertPath"),
    written_field<&SavedServer::client_key_path>("clientKeyPath"),
    written_field<&SavedServer::casemapping>("casemapping"),
    written_field<&SavedServer::details>("details"),
    written_field<&SavedServer::parent_id>("parentId"),
    written_field<&SavedServer::netid>("netid"),
};

constexpr std::array kHistoryMessageFields{
    written_field<&HistoryMessage::id>("id"),
    written_field<&HistoryMessage::sender>("sender"),
    written_field<&HistoryMessage::text>("text"),
    written_field<&HistoryMessage::created_at>("createdAt"),
};

// Carries the server and buffer that a history message leaves out, so a row can be placed without
// knowing which conversation was asked for.
constexpr std::array kFeedMessageFields{
    written_field<&FeedMessage::id>("id"),
    written_field<&FeedMessage::server_id>("serverId"),
    written_field<&FeedMessage::buffer>("buffer"),
    written_field<&FeedMessage::sender>("sender"),
    written_field<&FeedMessage::text>("text"),
    written_field<&FeedMessage::created_at>("createdAt"),
};

constexpr std::array kSavedSignInFields{
    written_field<&SavedSignIn::sasl>("sasl"),
    written_field<&SavedSignIn::server_password>("serverPassword"),
    written_field<&SavedSignIn::client_certificate>("clientCertificate"),
};

// The error sits beside the settings in one object and does not replace them, so the receiver has
// to check it even when settings are present.
constexpr std::array kGeneralSettingsReplyFields{
    written_field<&GeneralSettingsReply::settings>("settings"),
    written_field<&GeneralSettingsReply::error>("error"),
    written_field<&GeneralSettingsReply::tray_missing>("trayMissing"),
    written_field<&GeneralSettingsReply::updates_supported>("updatesSupported"),
};

constexpr std::array kAboutInfoFields{
    written_field<&AboutInfo::version>("version"),
    written_field<&AboutInfo::platform>("platform"),
    written_field<&AboutInfo::arch>("arch"),
};

constexpr std::array kClearedMessagesFields{
    written_field<&ClearedMessages::count>("count"),
    written_field<&ClearedMessages::through_id>("throughId"),
};

constexpr std::array kHistorySettingsFields{
    written_field<&HistorySettings::enabled>("enabled"),
    written_field<&HistorySettings::retention_days>("retentionDays"),
    written_field<&HistorySettings::cleanup_confirmed>("cleanupConfirmed"),
};

constexpr std::array kDeletedBackupsFields{
    written_field<&DeletedBackups::deleted>("deleted"),
    written_field<&DeletedBackups::failed>("failed"),
};

constexpr std::array kBackupFileFields{
    written_field<&BackupFile::name>("name"),
    written_field<&BackupFile::kind>("kind"),
    written_field<&BackupFile::bytes>("bytes"),
};

constexpr std::array kIgnoreEntryFields{
    written_field<&IgnoreEntry::nick>("nick"),
    written_field<&IgnoreEntry::channel>("channel"),
};

constexpr std::array kChannelListEntryFields{
    written_field<&ChannelListEntry::channel>("channel"),
    written_field<&ChannelListEntry::users>("users"),
    written_field<&ChannelListEntry::topic>("topic"),
};

// The entries are one field among the status values, so the rows and the state they belong to
// travel in a single reply.
constexpr std::array kChannelListStatusFields{
    written_field<&ChannelListStatus::status>("status"),
    written_field<&ChannelListStatus::total>("total"),
    written_field<&ChannelListStatus::supports_list>("supportsList"),
    written_field<&ChannelListStatus::connected>("connected"),
    written_field<&ChannelListStatus::stalled>("stalled"),
    written_field<&ChannelListStatus::updated_seconds_ago>("updatedSecondsAgo"),
    written_field<&ChannelListStatus::entries>("entries"),
};

}  // namespace

// Like the other serialize functions here, it adds one value to a writer that belongs to the
// caller, who also takes the finished text.
void serialize_autoconnect_outcome(const AutoconnectOutcome& outcome, json::Writer& writer) {
    json::write_record(writer, outcome, kAutoconnectOutcomeFields);
}

// The one reply here written as an array. Elements have no names, so the receiver tells them apart
// by position: stored id, storage failure, sender, echo expected. Swapping two lines would still
// compile and would silently change what each element means.
void serialize_sent_message(const SentMessage& sent, json::Writer& writer) {
    writer.begin_array();
    json::write_json(writer, sent.stored_id);
    json::write_json(writer, sent.storage_failed);
    json::write_json(writer, sent.sender);
    json::write_json(writer, sent.echo_expected);
    // Closes the array opened above; without it the text would not be complete JSON.
    writer.end_array();
}

void serialize_server_removed(const ServerRemoved& removed, json::Writer& writer) {
    json::write_record(writer, removed, kServerRemovedFields);
}

void serialize_saved_server(const SavedServer& server, json::Writer& writer) {
    json::write_record(writer, server, kSavedServerFields);
}

// Uses the same write_json that the round-trip test reads back through parse_server_details, so
// details sent in a reply are in a form the argument reader accepts. The writers take the writer
// first, the reverse of the serialize functions.
void serialize_server_details(const ServerDetails& details, json::Writer& writer) {
    write_json(writer, details);
}

// Has no table here: the proxy's form is decided by the writer it calls, and a change to its keys
// belongs there.
void serialize_proxy_settings(const ProxySettings& settings, json::Writer& writer) {
    write_proxy_settings(writer, settings);
}

void serialize_trusted_root(const TrustedRoot& root, json::Writer& writer) {
    write_trusted_root(writer, root);
}

void serialize_history_message(const HistoryMessage& message, json::Writer& writer) {
    json::write_record(writer, message, kHistoryMessageFields);
}

void serialize_feed_message(const FeedMessage& message, json::Writer& writer) {
    json::write_record(writer, message, kFeedMessageFields);
}

void serialize_saved_sign_in(const SavedSignIn& sign_in, json::Writer& writer) {
    json::write_record(writer, sign_in, kSavedSignInFields);
}

// The nested settings are written by the overload for their own type; this table only gives them
// their key.
void serialize_general_settings_reply(const GeneralSettingsReply& reply, json::Writer& writer) {
    json::write_record(writer, reply, kGeneralSettingsReplyFields);
}

void serialize_about_info(const AboutInfo& about, json::Writer& writer) {
    json::write_record(writer, about, kAboutInfoFields);
}

void serialize_cleared_messages(const ClearedMessages& cleared, json::Writer& writer) {
    json::write_record(writer, cleared, kClearedMessagesFields);
}

void serialize_history_settings(const HistorySettings& settings, json::Writer& writer) {
    json::write_record(writer, settings, kHistorySettingsFields);
}

void serialize_deleted_backups(const DeletedBackups& deleted, json::Writer& writer) {
    json::write_record(writer, deleted, kDeletedBackupsFields);
}

void serialize_backup_file(const BackupFile& file, json::Writer& writer) {
    json::write_record(writer, file, kBackupFileFields);
}

void serialize_ignore_entry(const IgnoreEntry& entry, json::Writer& writer) {
    json::write_record(writer, entry, kIgnoreEntryFields);
}

void serialize_channel_list_entry(const ChannelListEntry& entry, json::Writer& writer) {
    json::write_record(writer, entry, kChannelListEntryFields);
}

// Passes a failure on untouched and serializes only when there are rules. The check has to come
// first, since the result holds rules to dereference only on success.
Result<std::string> respond_mention_rules(Result<MentionRules> body) {
    if (!body) {
        // The error is moved out of the by-value parameter and wrapped again, because the incoming
        // and returned results hold different value types.
        return fail(std::move(body).error());
    }
    return serialize_mention_rules(*body);
}

// Follows the same steps as the mention rules, with its own serializer for the include and exclude
// scopes.
Result<std::string> respond_monitor_rules(Result<MonitorRules> body) {
    if (!body) {
        return fail(std::move(body).error());
    }
    return serialize_monitor_rules(*body);
}

void serialize_channel_list_status(const ChannelListStatus& status, json::Writer& writer) {
    json::write_record(writer, status, kChannelListStatusFields);
}

}  // namespace vorn
