// SessionHandle: the caller's side of one session attempt. Every copy refers
// to the same session; the request sender and the cancel sender count their
// copies, so the session sees them closed only when the last copy is gone,
// and then ends by itself.
#pragma once

#include <memory>
#include <optional>

#include "core/base/poisoning_lock.hpp"
#include "core/profile/servers/ignore_list.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/notifier.hpp"
#include "core/runtime/watch.hpp"
#include "core/session/session_request.hpp"
#include "core/state/channel_list_cache.hpp"

namespace vorn {

struct SessionHandle {
    std::shared_ptr<SessionIgnoreList> ignore_list;
    std::shared_ptr<ChannelListCache> channel_list;
    Sender<SessionRequest> request_sender;
    WatchSender<bool> cancel_sender;
    Notifier wake_notifier;
    bool tls = false;
};

// Ends the session: it reports "Disconnected." as its final event.
inline void cancel_session(SessionHandle& handle) {
    handle.cancel_sender.send(true);
}

// Makes the session probe the server with a PING at once.
inline void wake_session(SessionHandle& handle) {
    handle.wake_notifier.notify();
}

// True once the session loop has ended.
inline bool session_closed(const SessionHandle& handle) {
    return handle.request_sender.is_closed();
}

// A connection's current session, if any.
using CurrentSessionSlot = PoisoningLock<std::optional<SessionHandle>>;

inline constexpr const char* kCurrentSessionLockPoisoned = "current session lock poisoned";

// A copy of the current handle; none when there is none or the slot's lock
// was poisoned.
std::optional<SessionHandle> clone_current_session(CurrentSessionSlot& slot);

}  // namespace vorn
