// The JSON form of session events as the interface receives them: each event
// an object tagged by "type", wrapped in its envelope, and the three shapes of
// a poll's reply.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/irc/session_event.hpp"
#include "core/json/writer.hpp"
#include "core/state/event_envelope.hpp"

namespace vorn {

// The reply of one poll of a subscription.
struct NextEvents {
    // Envelopes in the order they were published; a poll sends at least one.
    struct Events {
        std::vector<EventEnvelope> events;
        bool operator==(const Events&) const = default;
    };
    // The queue overflowed and its events are lost.
    struct Resync {
        bool operator==(const Resync&) const = default;
    };
    // The subscription ended.
    struct Closed {
        bool operator==(const Closed&) const = default;
    };

    std::variant<Events, Resync, Closed> shape;

    bool operator==(const NextEvents&) const = default;
};

void serialize_session_event(const SessionEvent& event, json::Writer& writer);
// "revision", then the stored event's five members, in one object.
void serialize_event_envelope(const EventEnvelope& envelope, json::Writer& writer);
// The whole reply text; the envelopes are released once written.
std::string serialize_next_events(NextEvents reply);
// The reply's object, written into a text being built.
void write_next_events(const NextEvents& reply, json::Writer& writer);

void serialize_member_update(const MemberUpdate& update, json::Writer& writer);
void serialize_mode_list_entry(const ModeListEntry& entry, json::Writer& writer);

inline void write_json(json::Writer& writer, const NextEvents& reply) {
    write_next_events(reply, writer);
}
inline void write_json(json::Writer& writer, const SessionEvent& event) {
    serialize_session_event(event, writer);
}
inline void write_json(json::Writer& writer, const EventEnvelope& envelope) {
    serialize_event_envelope(envelope, writer);
}
inline void write_json(json::Writer& writer, const MemberUpdate& update) {
    serialize_member_update(update, writer);
}
inline void write_json(json::Writer& writer, const ModeListEntry& entry) {
    serialize_mode_list_entry(entry, writer);
}

}  // namespace vorn
