// One field table per event kind, in the kind's member order, looked up by
// the kind's type; the tag comes first from the kind's "type" word.
#include "app/forms/session_event_json.hpp"

#include <type_traits>
#include <utility>

#include "app/forms/enumeration_json.hpp"
#include "app/forms/session_state_json.hpp"
#include "core/json/record.hpp"

namespace vorn {
namespace {

using json::written_field;

// Kinds without members keep the empty table.
template <class Kind>
struct KindFields {
    // Such an event is sent as its tag alone. A new kind that has members needs a specialization
    // below, placed before serialize_session_event; without one it still compiles against this
    // table and its members are not sent.
    static constexpr std::array<json::Field<Kind>, 0> fields{};
};

template <>
struct KindFields<UntrustedCertificateEvent> {
    // The entries give the key order of the JSON object, and the array's length is deduced from
    // them. Each entry binds a member to the key the interface reads, so renaming the member in
    // C++ leaves the JSON unchanged as long as the text stays.
    static constexpr std::array fields{
        written_field<&UntrustedCertificateEvent::fingerprint>("fingerprint"),
        written_field<&UntrustedCertificateEvent::reason>("reason"),
    };
};

template <>
struct KindFields<CasemappingEvent> {
    static constexpr std::array fields{written_field<&CasemappingEvent::mapping>("mapping")};
};

template <>
struct KindFields<NicknameChangedEvent> {
    static constexpr std::array fields{written_field<&NicknameChangedEvent::nickname>("nickname")};
};

template <>
struct KindFields<NicknameFailedEvent> {
    static constexpr std::array fields{
        written_field<&NicknameFailedEvent::nickname>("nickname"),
        written_field<&NicknameFailedEvent::reason>("reason"),
    };
};

template <>
struct KindFields<MessageEvent> {
    // Sender, target and text are also the parts estimated_length adds up to size the buffer; a
    // further long text added to this kind belongs in that sum too.
    static constexpr std::array fields{
        written_field<&MessageEvent::sender>("sender"),
        written_field<&MessageEvent::target>("target"),
        written_field<&MessageEvent::text>("text"),
        written_field<&MessageEvent::time>("time"),
        written_field<&MessageEvent::msgid>("msgid"),
        written_field<&MessageEvent::replayed>("replayed"),
    };
};

template <>
struct KindFields<NoticeEvent> {
    // Unlike a message, a notice is written without a target, and estimated_length leaves it out
    // in the same way.
    static constexpr std::array fields{
        written_field<&NoticeEvent::sender>("sender"),
        written_field<&NoticeEvent::text>("text"),
        written_field<&NoticeEvent::time>("time"),
        written_field<&NoticeEvent::msgid>("msgid"),
        written_field<&NoticeEvent::replayed>("replayed"),
    };
};

template <>
struct KindFields<JoinedEvent> {
    // Carries the channel alone, where the table of MemberJoinedEvent adds the member who joined.
    static constexpr std::array fields{written_field<&JoinedEvent::channel>("channel")};
};

template <>
struct KindFields<JoinFailedEvent> {
    static constexpr std::array fields{
        written_field<&JoinFailedEvent::channel>("channel"),
        written_field<&JoinFailedEvent::reason>("reason"),
    };
};

template <>
struct KindFields<PartFailedEvent> {
    static constexpr std::array fields{
        written_field<&PartFailedEvent::channel>("channel"),
        written_field<&PartFailedEvent::reason>("reason"),
    };
};

template <>
struct KindFields<LeftEvent> {
    static constexpr std::array fields{written_field<&LeftEvent::channel>("channel")};
};

template <>
struct KindFields<MembersEvent> {
    // Gives a channel together with its list of members, whereas MemberJoinedEvent below carries a
    // single one.
    static constexpr std::array fields{
        written_field<&MembersEvent::channel>("channel"),
        written_field<&MembersEvent::members>("members"),
    };
};

template <>
struct KindFields<MemberJoinedEvent> {
    static constexpr std::array fields{
        written_field<&MemberJoinedEvent::channel>("channel"),
        written_field<&MemberJoinedEvent::member>("member"),
    };
};

template <>
struct KindFields<MemberUpdatesEvent> {
    // No channel key stands beside the list, unlike in the other member tables with a channel.
    static constexpr std::array fields{written_field<&MemberUpdatesEvent::updates>("updates")};
};

template <>
struct KindFields<MemberLeftEvent> {
    static constexpr std::array fields{
        written_field<&MemberLeftEvent::channel>("channel"),
        written_field<&MemberLeftEvent::nickname>("nickname"),
        written_field<&MemberLeftEvent::reason>("reason"),
    };
};

template <>
struct KindFields<MemberKickedEvent> {
    // Names both the nickname that was removed and the one who did it; KickedEvent below has the
    // same keys except nickname.
    static constexpr std::array fields{
        written_field<&MemberKickedEvent::channel>("channel"),
        written_field<&MemberKickedEvent::nickname>("nickname"),
        written_field<&MemberKickedEvent::by>("by"),
        written_field<&MemberKickedEvent::reason>("reason"),
    };
};

// The channels a quit or rename touched stay in memory; they are not sent.
template <>
struct KindFields<MemberQuitEvent> {
    static constexpr std::array fields{
        written_field<&MemberQuitEvent::nickname>("nickname"),
        written_field<&MemberQuitEvent::reason>("reason"),
    };
};

template <>
struct KindFields<KickedEvent> {
    static constexpr std::array fields{
        written_field<&KickedEvent::channel>("channel"),
        written_field<&KickedEvent::by>("by"),
        written_field<&KickedEvent::reason>("reason"),
    };
};

template <>
struct KindFields<ChannelModeEvent> {
    // The mode change travels as one value under "change", while MemberModeEvent splits it into
    // "mode" and "granted".
    static constexpr std::array fields{
        written_field<&ChannelModeEvent::channel>("channel"),
        written_field<&ChannelModeEvent::nickname>("nickname"),
        written_field<&ChannelModeEvent::change>("change"),
    };
};

template <>
struct KindFields<MemberRenamedEvent> {
    // The former name goes out as nickname and the new one as newNickname. Keys of more than one
    // word are in camel case, so they have to be spelled out here and cannot be taken from the
    // member's name.
    static constexpr std::array fields{
        written_field<&MemberRenamedEvent::nickname>("nickname"),
        written_field<&MemberRenamedEvent::new_nickname>("newNickname"),
    };
};

template <>
struct KindFields<MemberModeEvent> {
    static constexpr std::array fields{
        written_field<&MemberModeEvent::channel>("channel"),
        written_field<&MemberModeEvent::nickname>("nickname"),
        written_field<&MemberModeEvent::mode>("mode"),
        written_field<&MemberModeEvent::granted>("granted"),
    };
};

template <>
struct KindFields<SupportEvent> {
    // The key "modes" appears again in ChannelModesEvent beside a channel. Keys are shared freely
    // between kinds, so a reader must look at "type" first.
    static constexpr std::array fields{
        written_field<&SupportEvent::prefixes>("prefixes"),
        written_field<&SupportEvent::mute>("mute"),
        written_field<&SupportEvent::modes>("modes"),
    };
};

template <>
struct KindFields<ChannelModesEvent> {
    static constexpr std::array fields{
        written_field<&ChannelModesEvent::channel>("channel"),
        written_field<&ChannelModesEvent::modes>("modes"),
    };
};

template <>
struct KindFields<ModeListEvent> {
    // Sends the entries of one mode's list in a channel together; ModeListChangedEvent below sends
    // a single mask instead.
    static constexpr std::array fields{
        written_field<&ModeListEvent::channel>("channel"),
        written_field<&ModeListEvent::mode>("mode"),
        written_field<&ModeListEvent::entries>("entries"),
    };
};

template <>
struct KindFields<ModeListChangedEvent> {
    // One step of change to a list: added true means the mask was put on it, false that it was
    // taken off, and by names who did it.
    static constexpr std::array fields{
        written_field<&ModeListChangedEvent::channel>("channel"),
        written_field<&ModeListChangedEvent::mode>("mode"),
        written_field<&ModeListChangedEvent::mask>("mask"),
        written_field<&ModeListChangedEvent::added>("added"),
        written_field<&ModeListChangedEvent::by>("by"),
    };
};

template <>
struct KindFields<ServerVersionEvent> {
    static constexpr std::array fields{written_field<&ServerVersionEvent::version>("version")};
};

template <>
struct KindFields<OperEvent> {
    static constexpr std::array fields{written_field<&OperEvent::oper>("oper")};
};

template <>
struct KindFields<WhoisEvent> {
    // The reply is passed on as its code and parameters, with no key per piece of information, so
    // its meaning is left to the reader of the event.
    static constexpr std::array fields{
        written_field<&WhoisEvent::nickname>("nickname"),
        written_field<&WhoisEvent::code>("code"),
        written_field<&WhoisEvent::params>("params"),
    };
};

template <>
struct KindFields<TopicEvent> {
    static constexpr std::array fields{
        written_field<&TopicEvent::channel>("channel"),
        written_field<&TopicEvent::topic>("topic"),
    };
};

template <>
struct KindFields<RedactedEvent> {
    // The msgid key is the same as in the message and notice tables, which lets a redaction be
    // matched to what was sent before.
    static constexpr std::array fields{
        written_field<&RedactedEvent::sender>("sender"),
        written_field<&RedactedEvent::target>("target"),
        written_field<&RedactedEvent::msgid>("msgid"),
    };
};

template <>
struct KindFields<TypingEvent> {
    static constexpr std::array fields{
        written_field<&TypingEvent::sender>("sender"),
        written_field<&TypingEvent::target>("target"),
        written_field<&TypingEvent::state>("state"),
    };
};

template <>
struct KindFields<ReadMarkerEvent> {
    static constexpr std::array fields{
        written_field<&ReadMarkerEvent::target>("target"),
        written_field<&ReadMarkerEvent::time>("time"),
    };
};

template <>
struct KindFields<BouncerNetworksEvent> {
    // The whole set of networks in one event; the two kinds after it carry one network and the
    // netid of a removed one.
    static constexpr std::array fields{written_field<&BouncerNetworksEvent::networks>("networks")};
};

template <>
struct KindFields<BouncerNetworkChangedEvent> {
    static constexpr std::array fields{
        written_field<&BouncerNetworkChangedEvent::network>("network")};
};

template <>
struct KindFields<BouncerNetworkRemovedEvent> {
    static constexpr std::array fields{written_field<&BouncerNetworkRemovedEvent::netid>("netid")};
};

template <>
struct KindFields<BouncerBoundEvent> {
    static constexpr std::array fields{written_field<&BouncerBoundEvent::netid>("netid")};
};

template <>
struct KindFields<BouncerAnswerEvent> {
    // Written with the error in the same object as the request it answers, so one kind serves for
    // success and failure.
    static constexpr std::array fields{
        written_field<&BouncerAnswerEvent::request>("request"),
        written_field<&BouncerAnswerEvent::netid>("netid"),
        written_field<&BouncerAnswerEvent::error>("error"),
    };
};

template <>
struct KindFields<ServerErrorEvent> {
    static constexpr std::array fields{
        written_field<&ServerErrorEvent::code>("code"),
        written_field<&ServerErrorEvent::context>("context"),
        written_field<&ServerErrorEvent::text>("text"),
    };
};

template <>
struct KindFields<ConnectionLostEvent> {
    static constexpr std::array fields{written_field<&ConnectionLostEvent::reason>("reason")};
};

template <>
struct KindFields<ReconnectingEvent> {
    // The wait is given in seconds, and the key delaySeconds says so; a change of unit would need
    // a new key.
    static constexpr std::array fields{
        written_field<&ReconnectingEvent::reason>("reason"),
        written_field<&ReconnectingEvent::attempt>("attempt"),
        written_field<&ReconnectingEvent::delay_seconds>("delaySeconds"),
    };
};

template <>
struct KindFields<DisconnectedEvent> {
    static constexpr std::array fields{written_field<&DisconnectedEvent::reason>("reason")};
};

// MemberUpdate and the records below are parts of events and not kinds, so they have plain tables
// outside KindFields and get no "type" tag.
constexpr std::array kMemberUpdateFields{
    written_field<&MemberUpdate::nickname>("nickname"),
    written_field<&MemberUpdate::user>("user"),
    written_field<&MemberUpdate::host>("host"),
    written_field<&MemberUpdate::away>("away"),
    written_field<&MemberUpdate::bot>("bot"),
    written_field<&MemberUpdate::account>("account"),
};

// The table behind serialize_mode_list_entry, where set_by and set_at become setBy and setAt.
constexpr std::array kModeListEntryFields{
    written_field<&ModeListEntry::mask>("mask"),
    written_field<&ModeListEntry::set_by>("setBy"),
    written_field<&ModeListEntry::set_at>("setAt"),
};

// The event sits in an object of its own under "event", which keeps its type and members apart
// from the storage and rule flags beside it.
constexpr std::array kStoredEventFields{
    written_field<&StoredEvent::event>("event"),
    written_field<&StoredEvent::stored_id>("storedId"),
    written_field<&StoredEvent::storage_failed>("storageFailed"),
    written_field<&StoredEvent::mentioned>("mentioned"),
    written_field<&StoredEvent::monitored>("monitored"),
};

}  // namespace

// Tag and members share one flat object: a kick becomes type, channel, by, reason. No kind may
// therefore have a field whose key is "type", as the object would then hold that key twice.
void serialize_session_event(const SessionEvent& event, json::Writer& writer) {
    writer.begin_object();
    writer.key("type");
    writer.string(event_type_name(event));
    // The visit picks the table by the static type of the payload, so no switch over kinds has to
    // be kept in step. The decay is needed because kind is a const reference, while the tables are
    // specialized for the plain types.
    std::visit(
        [&writer](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            json::write_fields(writer, kind, KindFields<Kind>::fields);
        },
        event.payload);
    writer.end_object();
}

void serialize_event_envelope(const EventEnvelope& envelope, json::Writer& writer) {
    writer.begin_object();
    writer.key("revision");
    writer.unsigned_integer(envelope.revision);
    // Adds the fields to the object already open, so revision and the stored event's members end
    // up side by side. The revision is written by hand because it belongs to the envelope and not
    // to StoredEvent.
    json::write_fields(writer, envelope.stored, kStoredEventFields);
    writer.end_object();
}

std::string serialize_next_events(NextEvents reply) {
    json::Writer writer;
    write_next_events(reply, writer);
    // Drops the events as soon as their text exists, so the two need not be held together any
    // longer. The parameter is taken by value, so this empties the function's own object; a caller
    // that still needs its events passes a copy.
    reply = {};
    return writer.take();
}

namespace {

// What an envelope adds beside the texts of its event: keys, tags and numbers.
constexpr std::size_t kEnvelopeOverhead = 256;

// The texts of an envelope's event that dominate its length (messages and
// notices); other kinds are short and fit the overhead.
std::size_t estimated_length(const EventEnvelope& envelope) {
    // The result is a hint for the buffer and has no influence on what is written. Sizes are
    // counted before JSON escaping, so a text full of quotes comes out longer than estimated.
    return std::visit(
        [](const auto& kind) -> std::size_t {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, MessageEvent>) {
                // With sender "alice", target "#a" and a text of 100 bytes this gives 256 + 5 + 2
                // + 100 = 363.
                return kEnvelopeOverhead + kind.sender.size() + kind.target.size() +
                       kind.text.size();
            } else if constexpr (std::is_same_v<Kind, NoticeEvent>) {
                return kEnvelopeOverhead + kind.sender.size() + kind.text.size();
            } else {
                return kEnvelopeOverhead;
            }
        },
        envelope.stored.event.payload);
}

}  // namespace

// Writes one of three shapes, told apart by "type": "events" with the list under a key of the same
// name, or "resync" or "closed" with nothing else. The tag's key is written once up front, so each
// branch must begin by writing its string.
void write_next_events(const NextEvents& reply, json::Writer& writer) {
    writer.begin_object();
    writer.key("type");
    if (const auto* events = std::get_if<NextEvents::Events>(&reply.shape)) {
        // A full poll is one large text: sized once, it is never copied while
        // it grows.
        std::size_t estimate = 0;
        for (const EventEnvelope& envelope : events->events) {
            estimate += estimated_length(envelope);
        }
        // Must come before the list is written to be of use. Three messages of 363 bytes ask for
        // 1089; an empty list asks for 0 and is still written as an empty array.
        writer.reserve(estimate);
        writer.string("events");
        writer.key("events");
        json::write_json(writer, events->events);
    } else if (std::holds_alternative<NextEvents::Resync>(reply.shape)) {
        writer.string("resync");
    } else {
        // Takes whatever shape is neither Events nor Resync. A fourth shape would be reported as
        // closed unless it got a branch of its own above.
        writer.string("closed");
    }
    writer.end_object();
}

void serialize_member_update(const MemberUpdate& update, json::Writer& writer) {
    // write_record produces a complete object with its braces, in contrast to write_fields above,
    // which adds members between a begin_object and end_object of the caller.
    json::write_record(writer, update, kMemberUpdateFields);
}

void serialize_mode_list_entry(const ModeListEntry& entry, json::Writer& writer) {
    json::write_record(writer, entry, kModeListEntryFields);
}

}  // namespace vorn
