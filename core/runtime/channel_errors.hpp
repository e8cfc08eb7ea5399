// The expected failures of handing an item over, shared by the channel and the
// one-shot reply. A failed send always gives the item back, so a caller can
// still use it (a session reports the event it could not deliver).
#pragma once

namespace vorn {

// No receiver is left: the item comes back.
template <class T>
struct SendError {
    T item;
};

enum class TrySendFailure {
    full,    // the channel has no room now
    closed,  // no receiver is left
};

template <class T>
struct TrySendError {
    TrySendFailure kind;
    T item;
};

enum class TryReceiveError {
    empty,   // nothing queued now, but a sender may still send
    closed,  // nothing queued and no sender is left
};

}  // namespace vorn
