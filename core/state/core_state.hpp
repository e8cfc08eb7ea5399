// A server's state as its core keeps it between snapshots: the SessionState
// with each channel's members held in an indexed MemberTable instead of a
// plain list, so that applying member events stays cheap for large channels.
//
// Everything outside the core sees only SessionState values: a snapshot turns
// this form back into one, with the members of each channel in their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/irc/session_state.hpp"
#include "core/state/member_table.hpp"

namespace vorn {

struct CoreChannel {
    std::string name;  // spelled as in the join that created it
    std::string topic;
    MemberTable members;
    std::vector<ChannelMode> modes;
};

struct CoreState {
    // Every field of the state but its channels; `fields.channels` stays empty.
    SessionState fields;
    // One per name in `fields.joined`, same order; the member tables compare
    // under `fields.casemapping`.
    std::vector<CoreChannel> channels;
};

CoreState make_core_state(SessionState state);

// A deep copy as a plain SessionState.
SessionState snapshot_of(const CoreState& state);

// The first channel whose name is equal to `name` under the state's mapping.
CoreChannel* find_channel(CoreState& state, std::string_view name);
const CoreChannel* find_channel(const CoreState& state, std::string_view name);

}  // namespace vorn
