// One published event as a subscriber receives it: the stored event as the
// journal handed it, numbered with the revision the core reached by applying
// it. Revisions of one core grow by one per event, so a subscriber can tell
// which envelopes its snapshot already includes.
#pragma once

#include <cstdint>

#include "core/irc/session_event.hpp"

namespace vorn {

struct EventEnvelope {
    std::uint64_t revision = 0;
    StoredEvent stored;

    bool operator==(const EventEnvelope&) const = default;
};

}  // namespace vorn
