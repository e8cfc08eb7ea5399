// The JSON form of a server's state: the snapshot the interface starts from
// when it follows a server, and the records the events share with it.
//
// Every member is always written, in its fixed order; an absent value is
// null, never a missing key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/irc/session_state.hpp"
#include "core/json/writer.hpp"
#include "core/state/missed_lines.hpp"

namespace vorn {

// A server's state and the revision of the last event applied to it (0
// before any).
struct SessionSnapshot {
    std::uint64_t revision = 0;
    SessionState state;

    bool operator==(const SessionSnapshot&) const = default;
};

// The answer to subscribing to a server with a running session. `missed`
// is what no subscriber received: at the session's first subscription,
// everything before it; later, what the server's last subscriber lost to an
// overflow, null when no queue overflowed since the subscription before.
struct ServerSubscription {
    std::uint64_t subscription = 0;
    SessionSnapshot snapshot;
    std::optional<MissedLines> missed;

    bool operator==(const ServerSubscription&) const = default;
};

void serialize_session_state(const SessionState& state, json::Writer& writer);
void serialize_session_snapshot(const SessionSnapshot& snapshot, json::Writer& writer);
void serialize_server_subscription(const ServerSubscription& reply, json::Writer& writer);

// The whole reply of a subscription: null when the server has no session.
std::string serialize_subscribe_reply(const std::optional<ServerSubscription>& reply);

void serialize_channel_state(const ChannelState& channel, json::Writer& writer);
void serialize_member(const Member& member, json::Writer& writer);
void serialize_channel_mode(const ChannelMode& mode, json::Writer& writer);
void serialize_prefix_mode(const PrefixMode& mode, json::Writer& writer);
void serialize_mute_mode(const MuteMode& mode, json::Writer& writer);
void serialize_mode_support(const ModeSupport& support, json::Writer& writer);
void serialize_untrusted_certificate(const UntrustedCertificate& certificate, json::Writer& writer);
void serialize_bouncer_network(const BouncerNetwork& network, json::Writer& writer);
void serialize_nickname_refusal(const NicknameRefusal& refusal, json::Writer& writer);
void serialize_missed_line(const MissedLine& line, json::Writer& writer);
void serialize_missed_buffer(const MissedBuffer& buffer, json::Writer& writer);
void serialize_missed_lines(const MissedLines& missed, json::Writer& writer);

// The hooks through which lists, optional values and nested records find
// these writers.
inline void write_json(json::Writer& writer, const SessionState& state) {
    serialize_session_state(state, writer);
}
inline void write_json(json::Writer& writer, const SessionSnapshot& snapshot) {
    serialize_session_snapshot(snapshot, writer);
}
inline void write_json(json::Writer& writer, const ServerSubscription& reply) {
    serialize_server_subscription(reply, writer);
}
inline void write_json(json::Writer& writer, const ChannelState& channel) {
    serialize_channel_state(channel, writer);
}
inline void write_json(json::Writer& writer, const Member& member) {
    serialize_member(member, writer);
}
inline void write_json(json::Writer& writer, const ChannelMode& mode) {
    serialize_channel_mode(mode, writer);
}
inline void write_json(json::Writer& writer, const PrefixMode& mode) {
    serialize_prefix_mode(mode, writer);
}
inline void write_json(json::Writer& writer, const MuteMode& mode) {
    serialize_mute_mode(mode, writer);
}
inline void write_json(json::Writer& writer, const ModeSupport& support) {
    serialize_mode_support(support, writer);
}
inline void write_json(json::Writer& writer, const UntrustedCertificate& certificate) {
    serialize_untrusted_certificate(certificate, writer);
}
inline void write_json(json::Writer& writer, const BouncerNetwork& network) {
    serialize_bouncer_network(network, writer);
}
inline void write_json(json::Writer& writer, const NicknameRefusal& refusal) {
    serialize_nickname_refusal(refusal, writer);
}
inline void write_json(json::Writer& writer, const MissedLine& line) {
    serialize_missed_line(line, writer);
}
inline void write_json(json::Writer& writer, const MissedBuffer& buffer) {
    serialize_missed_buffer(buffer, writer);
}
inline void write_json(json::Writer& writer, const MissedLines& missed) {
    serialize_missed_lines(missed, writer);
}

}  // namespace vorn
