// The lines the client writes itself into conversations: joins, parts, kicks,
// quits, nickname changes, mode changes and connection notes.
//
// They are worked out from the state as it was before the event, so a quit or
// rename still finds the channels that held the member. The journal decides
// which lines survive the settings and the ignore list, then stores and
// publishes each as a message from "*".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/irc/session_event.hpp"
#include "core/irc/system_line.hpp"
#include "core/state/core_state.hpp"

namespace vorn {

// Reads the state and the event; changes neither.
std::vector<SystemLine> build_system_lines(const CoreState& state, const SessionEvent& event);

// One line with `text` in every channel, in the state's order, whose members
// include `nickname` or whose name is one of `event_channels`.
std::vector<SystemLine> lines_for_member_channels(Casemapping mapping,
                                                  const std::vector<CoreChannel>& channels,
                                                  std::string_view nickname,
                                                  const std::vector<std::string>& event_channels,
                                                  const std::string& text);

// A note from "*" into `target`, for the session's own lines; the journal gives
// it the time.
SessionEvent system_message_event(std::string target, std::string text);

}  // namespace vorn
