// Conversions between the plain state and the core's indexed form, and the
// channel lookup every channel event starts with.
#include "core/state/core_state.hpp"

#include <utility>

namespace vorn {

namespace {

// One body serves both overloads: the return type follows the constness of `state`, so a const
// state yields a pointer to const. The scan is linear, and the pointer lasts only until `channels`
// reallocates or drops the element.
template <class State>
auto find_channel_in(State& state, std::string_view name) -> decltype(state.channels.data()) {
    for (auto& channel : state.channels) {
        if (names_equal(channel.name, name, state.fields.casemapping)) {
            return &channel;
        }
    }
    return nullptr;
}

}  // namespace

CoreState make_core_state(SessionState state) {
    CoreState core;
    core.channels.reserve(state.channels.size());
    for (auto& channel : state.channels) {
        // The table is built with the mapping read from `state`, which is still whole here; it is
        // moved from only after the loop.
        core.channels.push_back(CoreChannel{
            .name = std::move(channel.name),
            .topic = std::move(channel.topic),
            .members = MemberTable(std::move(channel.members), state.casemapping),
            .modes = std::move(channel.modes),
        });
    }
    // The emptied shells must not travel into `fields`: snapshot_of copies `fields` and appends to
    // its channels, so they would show up ahead of the real ones.
    state.channels.clear();
    core.fields = std::move(state);
    return core;
}

SessionState snapshot_of(const CoreState& state) {
    SessionState snapshot = state.fields;
    snapshot.channels.reserve(state.channels.size());
    for (const auto& channel : state.channels) {
        snapshot.channels.push_back(ChannelState{
            .name = channel.name,
            .topic = channel.topic,
            .members = channel.members.to_vector(),
            .modes = channel.modes,
        });
    }
    return snapshot;
}

CoreChannel* find_channel(CoreState& state, std::string_view name) {
    return find_channel_in(state, name);
}

const CoreChannel* find_channel(const CoreState& state, std::string_view name) {
    return find_channel_in(state, name);
}

}  // namespace vorn
