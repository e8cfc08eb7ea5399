// The session's ignore list behind its reader-writer lock.
#include "core/profile/servers/ignore_list.hpp"

#include <algorithm>

namespace vorn {

void SessionIgnoreList::replace(std::vector<IgnoreEntry> entries) {
    auto held = m_entries.lock();
    // Swap, so the old entries are freed after the lock is released.
    held->swap(entries);
}

bool SessionIgnoreList::is_ignored(std::string_view sender, std::string_view channel,
                                   Casemapping mapping) {
    auto held = m_entries.lock_shared();
    return std::any_of(held->begin(), held->end(), [&](const IgnoreEntry& entry) {
        return ignore_entry_applies(entry, sender, channel, mapping);
    });
}

}  // namespace vorn
