/*
 * Copies the handle out under the slot's lock, so callers use it unlocked.
 */
#include "core/session/session_handle.hpp"

namespace vorn {

std::optional<SessionHandle> clone_current_session(CurrentSessionSlot& slot) {
    auto guard = slot.try_lock();
    if (!guard) {
        return std::nullopt;
    }
    return **guard;
}

}  // namespace vorn
