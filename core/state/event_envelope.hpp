// One published event as a subscriber receives it: the stored event as the
// journal handed it, numbered with the revision the core reached by applying
// it. Revisions of one core grow by one per event, so a subscriber can tell
// which envelopes its snapshot already includes.
#pragma once

#include <cstdint>

#include "core/irc/session_event.hpp"

namespace vorn {

// How a line stood to the user when the core applied it: sent by the user,
// or sent to the user alone. The nickname they are judged by may change
// before a subscriber that fell behind learns of the line, so they are
// noted at once. Not part of the envelope's JSON form: a live subscriber
// judges them from its own copy of the state.
struct LineRoles {
    bool own = false;
    bool direct = false;

    bool operator==(const LineRoles&) const = default;
};

struct EventEnvelope {
    std::uint64_t revision = 0;
    StoredEvent stored;
    LineRoles roles;  // for a message; default for any other event

    bool operator==(const EventEnvelope&) const = default;
};

}  // namespace vorn
