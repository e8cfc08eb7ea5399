// ConnectionHandle: the command layer's hold on one supervised connection.
//
// Every copy shares the one shutdown sender; the supervisor reads the release
// of the last copy as a shutdown request, so a handle dropped from `Sessions`
// ends its connection even when nobody called stop.
#pragma once

#include <atomic>
#include <memory>

#include "core/irc/session_event.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/watch.hpp"
#include "core/session/session_handle.hpp"
#include "core/session/supervision/channel_keys.hpp"

namespace vorn {

struct ConnectionHandle {
    std::shared_ptr<CurrentSessionSlot> session;
    std::shared_ptr<WatchSender<bool>> shutdown;
    SharedChannelKeys channel_keys;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    // Handed once to the server's journal task; empty in copies made after.
    std::shared_ptr<Receiver<SessionEvent>> journal_events;
};

}  // namespace vorn
