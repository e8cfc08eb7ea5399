// Everything that happens on a server connection, as one value: the session
// makes these from server lines and from its own progress, the journal stores
// and applies them, and subscribers receive them in revision order.
//
// One struct per kind, named after the kind's "type" word, all held in one
// variant. The variant's order is the kinds' declared order; the "type" words
// are looked up by that order, so a kind must never move or be inserted in
// the middle. Fields are declared in the order of the kind's JSON form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/session_state.hpp"

namespace vorn {

// The states of a typing notification, in this order.
enum class Typing { Active, Paused, Done };

// "active", "paused", "done".
std::string_view to_text(Typing state);

// One entry of a list mode (a ban, an exception, an invitation).
struct ModeListEntry {
    std::string mask;
    std::string set_by;
    std::optional<std::uint64_t> set_at;  // as the server reported it

    bool operator==(const ModeListEntry&) const = default;
};

// Registration on the server finished.
struct ConnectedEvent {
    bool operator==(const ConnectedEvent&) const = default;
};

// Our client certificate went out over TLS 1.2.
struct ClientCertificateTls12Event {
    bool operator==(const ClientCertificateTls12Event&) const = default;
};

// The server's certificate was not trusted; the user may choose to trust it.
struct UntrustedCertificateEvent {
    std::string fingerprint;
    std::string reason;

    bool operator==(const UntrustedCertificateEvent&) const = default;
};

struct CasemappingEvent {
    Casemapping mapping = kDefaultCasemapping;

    bool operator==(const CasemappingEvent&) const = default;
};

// Our own nickname is now this one.
struct NicknameChangedEvent {
    std::string nickname;

    bool operator==(const NicknameChangedEvent&) const = default;
};

struct NicknameFailedEvent {
    std::string nickname;
    std::string reason;

    bool operator==(const NicknameFailedEvent&) const = default;
};

struct MessageEvent {
    std::string sender;
    std::string target;
    std::string text;
    std::optional<std::int64_t> time;  // milliseconds since 1970
    std::optional<std::string> msgid;
    bool replayed = false;  // history played back, not live traffic

    bool operator==(const MessageEvent&) const = default;
};

// The journal chooses a notice's conversation before it publishes it as a
// message, so a notice carries no target.
struct NoticeEvent {
    std::string sender;
    std::string text;
    std::optional<std::int64_t> time;
    std::optional<std::string> msgid;
    bool replayed = false;

    bool operator==(const NoticeEvent&) const = default;
};

// We joined a channel.
struct JoinedEvent {
    std::string channel;

    bool operator==(const JoinedEvent&) const = default;
};

struct JoinFailedEvent {
    std::string channel;
    std::string reason;

    bool operator==(const JoinFailedEvent&) const = default;
};

// The server says we are not on that channel.
struct PartFailedEvent {
    std::string channel;
    std::string reason;

    bool operator==(const PartFailedEvent&) const = default;
};

// We left a channel.
struct LeftEvent {
    std::string channel;

    bool operator==(const LeftEvent&) const = default;
};

// The complete member list of a channel.
struct MembersEvent {
    std::string channel;
    std::vector<Member> members;

    bool operator==(const MembersEvent&) const = default;
};

struct MemberJoinedEvent {
    std::string channel;
    Member member;

    bool operator==(const MemberJoinedEvent&) const = default;
};

struct MemberUpdatesEvent {
    std::vector<MemberUpdate> updates;

    bool operator==(const MemberUpdatesEvent&) const = default;
};

struct MemberLeftEvent {
    std::string channel;
    std::string nickname;
    std::string reason;

    bool operator==(const MemberLeftEvent&) const = default;
};

struct MemberKickedEvent {
    std::string channel;
    std::string nickname;
    std::string by;
    std::string reason;

    bool operator==(const MemberKickedEvent&) const = default;
};

struct MemberQuitEvent {
    std::string nickname;
    std::string reason;
    // The channels whose member tables held the nickname when the session
    // made the event, so quit lines land where the member was even when the
    // state has not seen a member list yet. Kept in memory only: the JSON
    // form leaves it out.
    std::vector<std::string> channels;

    bool operator==(const MemberQuitEvent&) const = default;
};

// We were kicked from a channel.
struct KickedEvent {
    std::string channel;
    std::string by;
    std::string reason;

    bool operator==(const KickedEvent&) const = default;
};

struct ChannelModeEvent {
    std::string channel;
    std::string nickname;
    std::string change;  // the mode change as text

    bool operator==(const ChannelModeEvent&) const = default;
};

// Somebody else changed nickname.
struct MemberRenamedEvent {
    std::string nickname;
    std::string new_nickname;
    // As for a quit: in memory only, left out of the JSON form.
    std::vector<std::string> channels;

    bool operator==(const MemberRenamedEvent&) const = default;
};

// A member gained (granted) or lost a status mode.
struct MemberModeEvent {
    std::string channel;
    std::string nickname;
    char32_t mode = 0;
    bool granted = false;

    bool operator==(const MemberModeEvent&) const = default;
};

// What the server's support announcement says about modes.
struct SupportEvent {
    std::vector<PrefixMode> prefixes;
    std::optional<MuteMode> mute;
    ModeSupport modes;

    bool operator==(const SupportEvent&) const = default;
};

// The complete current modes of a channel.
struct ChannelModesEvent {
    std::string channel;
    std::vector<ChannelMode> modes;

    bool operator==(const ChannelModesEvent&) const = default;
};

struct ModeListEvent {
    std::string channel;
    char32_t mode = 0;
    std::vector<ModeListEntry> entries;

    bool operator==(const ModeListEvent&) const = default;
};

struct ModeListChangedEvent {
    std::string channel;
    char32_t mode = 0;
    std::string mask;
    bool added = false;
    std::string by;

    bool operator==(const ModeListChangedEvent&) const = default;
};

struct ServerVersionEvent {
    std::string version;

    bool operator==(const ServerVersionEvent&) const = default;
};

// We gained or lost IRC operator status.
struct OperEvent {
    bool oper = false;

    bool operator==(const OperEvent&) const = default;
};

// One reply line to a WHOIS.
struct WhoisEvent {
    std::string nickname;
    std::uint16_t code = 0;
    std::vector<std::string> params;

    bool operator==(const WhoisEvent&) const = default;
};

struct TopicEvent {
    std::string channel;
    std::string topic;

    bool operator==(const TopicEvent&) const = default;
};

struct RedactedEvent {
    std::string sender;
    std::string target;
    std::string msgid;

    bool operator==(const RedactedEvent&) const = default;
};

struct TypingEvent {
    std::string sender;
    std::string target;
    Typing state = Typing::Active;

    bool operator==(const TypingEvent&) const = default;
};

struct ReadMarkerEvent {
    std::string target;
    std::optional<std::int64_t> time;  // milliseconds since 1970

    bool operator==(const ReadMarkerEvent&) const = default;
};

struct BouncerNetworksEvent {
    std::vector<BouncerNetwork> networks;

    bool operator==(const BouncerNetworksEvent&) const = default;
};

// One bouncer network was added or changed.
struct BouncerNetworkChangedEvent {
    BouncerNetwork network;

    bool operator==(const BouncerNetworkChangedEvent&) const = default;
};

struct BouncerNetworkRemovedEvent {
    std::string netid;

    bool operator==(const BouncerNetworkRemovedEvent&) const = default;
};

// This connection is bound to a bouncer network.
struct BouncerBoundEvent {
    std::string netid;

    bool operator==(const BouncerBoundEvent&) const = default;
};

// The bouncer's answer to one of our network requests; no error is success.
struct BouncerAnswerEvent {
    std::string request;
    std::string netid;
    std::optional<std::string> error;

    bool operator==(const BouncerAnswerEvent&) const = default;
};

// An error numeric from the server.
struct ServerErrorEvent {
    std::uint16_t code = 0;
    std::string context;
    std::string text;

    bool operator==(const ServerErrorEvent&) const = default;
};

struct ConnectionLostEvent {
    std::string reason;

    bool operator==(const ConnectionLostEvent&) const = default;
};

// A new connection attempt will start after the delay.
struct ReconnectingEvent {
    std::string reason;
    std::uint32_t attempt = 0;
    std::uint64_t delay_seconds = 0;

    bool operator==(const ReconnectingEvent&) const = default;
};

// The connection ended for good.
struct DisconnectedEvent {
    std::string reason;

    bool operator==(const DisconnectedEvent&) const = default;
};

struct SessionEvent {
    using Payload =
        std::variant<ConnectedEvent, ClientCertificateTls12Event, UntrustedCertificateEvent,
                     CasemappingEvent, NicknameChangedEvent, NicknameFailedEvent, MessageEvent,
                     NoticeEvent, JoinedEvent, JoinFailedEvent, PartFailedEvent, LeftEvent,
                     MembersEvent, MemberJoinedEvent, MemberUpdatesEvent, MemberLeftEvent,
                     MemberKickedEvent, MemberQuitEvent, KickedEvent, ChannelModeEvent,
                     MemberRenamedEvent, MemberModeEvent, SupportEvent, ChannelModesEvent,
                     ModeListEvent, ModeListChangedEvent, ServerVersionEvent, OperEvent, WhoisEvent,
                     TopicEvent, RedactedEvent, TypingEvent, ReadMarkerEvent, BouncerNetworksEvent,
                     BouncerNetworkChangedEvent, BouncerNetworkRemovedEvent, BouncerBoundEvent,
                     BouncerAnswerEvent, ServerErrorEvent, ConnectionLostEvent, ReconnectingEvent,
                     DisconnectedEvent>;

    Payload payload;

    bool operator==(const SessionEvent&) const = default;
};

inline constexpr std::size_t kSessionEventKinds = 42;
static_assert(std::variant_size_v<SessionEvent::Payload> == kSessionEventKinds);

// The kind's "type" word ("connected", "clientCertificateTls12", ...), the
// key every written form of an event is told apart by.
std::string_view event_type_name(const SessionEvent& event);

// An event after the journal, with what storing it found out. The core never
// reads the four notes; it only passes them on to subscribers.
struct StoredEvent {
    SessionEvent event;
    std::optional<std::int64_t> stored_id;  // the message row stored for it
    bool storage_failed = false;            // storing was attempted and failed
    bool mentioned = false;
    bool monitored = false;

    bool operator==(const StoredEvent&) const = default;
};

}  // namespace vorn
