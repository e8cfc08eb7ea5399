// How each session event changes what the client knows about a server.
//
// The core applies every published event here, under its lock and after it
// raised the revision. Application never fails: an event about a channel or
// member the state does not hold changes nothing. Names are compared under the
// state's casemapping at the moment of the event and stored as received.
#pragma once

#include <string>
#include <string_view>

#include "core/irc/session_event.hpp"
#include "core/state/core_state.hpp"

namespace vorn {

void apply_to_state(CoreState& state, const StoredEvent& stored);

// In every channel the first member equal to `old_nickname` takes
// `new_nickname` as written, and every other member equal to the new name
// leaves that channel. The member keeps everything else.
void rename_member(CoreState& state, std::string_view old_nickname,
                   const std::string& new_nickname);

}  // namespace vorn
