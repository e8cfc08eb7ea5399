// The state records' field tables; the writers only walk them.
#include "app/forms/session_state_json.hpp"

#include "app/forms/enumeration_json.hpp"
#include "app/forms/session_event_json.hpp"
#include "core/json/record.hpp"

namespace vorn {
namespace {

// Turns the session state, its nested records and the subscribe reply into JSON. Each table pairs
// a member pointer with the key it is written under, and each serialize function for a record
// hands its object and table to json::write_record. The order of a table's rows is the order of
// the keys in the text. A new member stays out of the JSON until it gets a row, and a key can be
// renamed without touching the C++ member. The array lengths are deduced from the rows, which
// works because written_field gives the same type for every member of a record, whatever that
// member's own type.
constexpr std::array kMemberFields{
    json::written_field<&Member::nickname>("nickname"),
    json::written_field<&Member::modes>("modes"),
    json::written_field<&Member::user>("user"),
    json::written_field<&Member::host>("host"),
    json::written_field<&Member::away>("away"),
    json::written_field<&Member::bot>("bot"),
    json::written_field<&Member::account>("account"),
};

// The argument is written even when it is empty: mode n without one gives
// {"mode":"n","argument":""}.
constexpr std::array kChannelModeFields{
    json::written_field<&ChannelMode::mode>("mode"),
    json::written_field<&ChannelMode::argument>("argument"),
};

// Both members hold a single character, so the compiler would accept them under exchanged keys.
// Mode o with prefix @ must give {"mode":"o","prefix":"@"}.
constexpr std::array kPrefixModeFields{
    json::written_field<&PrefixMode::mode>("mode"),
    json::written_field<&PrefixMode::prefix>("prefix"),
};

// A mute mode b with the mask m: gives {"mode":"b","mask":"m:"}.
constexpr std::array kMuteModeFields{
    json::written_field<&MuteMode::mode>("mode"),
    json::written_field<&MuteMode::mask>("mask"),
};

// Here the keys part from the member names: argument_always becomes argumentAlways and per_line
// becomes perLine. A default ModeSupport still writes all five keys, with four empty strings and a
// perLine of 0.
constexpr std::array kModeSupportFields{
    json::written_field<&ModeSupport::lists>("lists"),
    json::written_field<&ModeSupport::argument_always>("argumentAlways"),
    json::written_field<&ModeSupport::argument_when_set>("argumentWhenSet"),
    json::written_field<&ModeSupport::flags>("flags"),
    json::written_field<&ModeSupport::per_line>("perLine"),
};

// The same two keys as in the untrustedCertificate event, but without its "type" tag, since the
// key in the session state already tells what the object is.
constexpr std::array kUntrustedCertificateFields{
    json::written_field<&UntrustedCertificate::fingerprint>("fingerprint"),
    json::written_field<&UntrustedCertificate::reason>("reason"),
};

// The attributes map is already in ascending byte order of its names.
constexpr std::array kBouncerNetworkFields{
    json::written_field<&BouncerNetwork::netid>("netid"),
    json::written_field<&BouncerNetwork::attributes>("attributes"),
};

// Carries the keys of the nicknameFailed event, again without a "type" tag.
constexpr std::array kNicknameRefusalFields{
    json::written_field<&NicknameRefusal::nickname>("nickname"),
    json::written_field<&NicknameRefusal::reason>("reason"),
};

// The name is written inside the object, so a channel's text identifies itself without help from
// its surroundings.
constexpr std::array kChannelStateFields{
    json::written_field<&ChannelState::name>("name"),
    json::written_field<&ChannelState::topic>("topic"),
    json::written_field<&ChannelState::members>("members"),
    json::written_field<&ChannelState::modes>("modes"),
};

// The top-level record of a session. Several of its members are records or lists of records with
// tables above, so a change to one of those tables also changes this text.
constexpr std::array kSessionStateFields{
    json::written_field<&SessionState::status>("status"),
    json::written_field<&SessionState::generation>("generation"),
    json::written_field<&SessionState::nickname>("nickname"),
    json::written_field<&SessionState::joined>("joined"),
    json::written_field<&SessionState::channels>("channels"),
    json::written_field<&SessionState::casemapping>("casemapping"),
    json::written_field<&SessionState::prefixes>("prefixes"),
    json::written_field<&SessionState::mute>("mute"),
    json::written_field<&SessionState::mode_support>("modeSupport"),
    json::written_field<&SessionState::oper>("oper"),
    json::written_field<&SessionState::server_version>("serverVersion"),
    json::written_field<&SessionState::reason>("reason"),
    json::written_field<&SessionState::client_certificate_tls12>("clientCertificateTls12"),
    json::written_field<&SessionState::untrusted_certificate>("untrustedCertificate"),
    json::written_field<&SessionState::bouncer_networks>("bouncerNetworks"),
    json::written_field<&SessionState::nickname_refusal>("nicknameRefusal"),
};

// Keeps the revision beside the state instead of among its fields. The envelopes of a poll carry a
// key of the same name.
constexpr std::array kSnapshotFields{
    json::written_field<&SessionSnapshot::revision>("revision"),
    json::written_field<&SessionSnapshot::state>("state"),
};

// Shares the keys revision, storedId, storageFailed, mentioned and monitored with the event
// envelope, but is flat: sender, text, time and msgid stand next to them and not inside a nested
// "event" object.
constexpr std::array kMissedLineFields{
    json::written_field<&MissedLine::revision>("revision"),
    json::written_field<&MissedLine::stored_id>("storedId"),
    json::written_field<&MissedLine::storage_failed>("storageFailed"),
    json::written_field<&MissedLine::buffer>("buffer"),
    json::written_field<&MissedLine::sender>("sender"),
    json::written_field<&MissedLine::text>("text"),
    json::written_field<&MissedLine::time>("time"),
    json::written_field<&MissedLine::msgid>("msgid"),
    json::written_field<&MissedLine::own>("own"),
    json::written_field<&MissedLine::direct>("direct"),
    json::written_field<&MissedLine::mentioned>("mentioned"),
    json::written_field<&MissedLine::monitored>("monitored"),
    json::written_field<&MissedLine::replayed>("replayed"),
};

// Here "mentioned" belongs to a buffer as a whole, while the same key in a missed line belongs to
// that line.
constexpr std::array kMissedBufferFields{
    json::written_field<&MissedBuffer::buffer>("buffer"),
    json::written_field<&MissedBuffer::unread>("unread"),
    json::written_field<&MissedBuffer::mentioned>("mentioned"),
    json::written_field<&MissedBuffer::start>("start"),
};

constexpr std::array kMissedLinesFields{
    json::written_field<&MissedLines::lines>("lines"),
    json::written_field<&MissedLines::events>("events"),
    json::written_field<&MissedLines::buffers>("buffers"),
    json::written_field<&MissedLines::dropped>("dropped"),
    json::written_field<&MissedLines::unnotified>("unnotified"),
};

// Joins the subscription, the snapshot and what was missed in one object, so a subscriber gets all
// three from a single reply.
constexpr std::array kServerSubscriptionFields{
    json::written_field<&ServerSubscription::subscription>("subscription"),
    json::written_field<&ServerSubscription::snapshot>("snapshot"),
    json::written_field<&ServerSubscription::missed>("missed"),
};

}  // namespace

// This and the record writers below append to a writer owned by the caller, which lets one record
// be written in the middle of another. The table must be the one for the record's own type, since
// its rows point to members of that type.
void serialize_session_state(const SessionState& state, json::Writer& writer) {
    json::write_record(writer, state, kSessionStateFields);
}

void serialize_session_snapshot(const SessionSnapshot& snapshot, json::Writer& writer) {
    json::write_record(writer, snapshot, kSnapshotFields);
}

void serialize_missed_line(const MissedLine& line, json::Writer& writer) {
    json::write_record(writer, line, kMissedLineFields);
}

void serialize_missed_buffer(const MissedBuffer& buffer, json::Writer& writer) {
    json::write_record(writer, buffer, kMissedBufferFields);
}

void serialize_missed_lines(const MissedLines& missed, json::Writer& writer) {
    json::write_record(writer, missed, kMissedLinesFields);
}

void serialize_server_subscription(const ServerSubscription& reply, json::Writer& writer) {
    json::write_record(writer, reply, kServerSubscriptionFields);
}

// Unlike the functions around it, this one makes its own writer and returns a finished text.
std::string serialize_subscribe_reply(const std::optional<ServerSubscription>& reply) {
    json::Writer writer;
    // The reply may be empty, and write_record needs an actual object to read members from, so the
    // optional goes to the general write_json instead.
    json::write_json(writer, reply);
    return writer.take();
}

void serialize_channel_state(const ChannelState& channel, json::Writer& writer) {
    json::write_record(writer, channel, kChannelStateFields);
}

// For the member alice with modes o the text begins {"nickname":"alice","modes":"o", and ends with
// the account.
void serialize_member(const Member& member, json::Writer& writer) {
    json::write_record(writer, member, kMemberFields);
}

void serialize_channel_mode(const ChannelMode& mode, json::Writer& writer) {
    json::write_record(writer, mode, kChannelModeFields);
}

void serialize_prefix_mode(const PrefixMode& mode, json::Writer& writer) {
    json::write_record(writer, mode, kPrefixModeFields);
}

void serialize_mute_mode(const MuteMode& mode, json::Writer& writer) {
    json::write_record(writer, mode, kMuteModeFields);
}

void serialize_mode_support(const ModeSupport& support, json::Writer& writer) {
    json::write_record(writer, support, kModeSupportFields);
}

void serialize_untrusted_certificate(const UntrustedCertificate& certificate,
                                     json::Writer& writer) {
    json::write_record(writer, certificate, kUntrustedCertificateFields);
}

// The attributes come out as a nested object under their own names, so these keys are data and are
// not listed in any table.
void serialize_bouncer_network(const BouncerNetwork& network, json::Writer& writer) {
    json::write_record(writer, network, kBouncerNetworkFields);
}

void serialize_nickname_refusal(const NicknameRefusal& refusal, json::Writer& writer) {
    json::write_record(writer, refusal, kNicknameRefusalFields);
}

}  // namespace vorn
