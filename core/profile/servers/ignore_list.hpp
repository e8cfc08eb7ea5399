// The running session's copy of its server's ignore entries.
//
// The session reads it for every incoming message and must never wait for
// the profile, so it keeps the entries in memory behind a reader-writer lock;
// the connection layer and the commands replace them whole after each change.
// A holder that failed leaves the list poisoned, which is fatal.
#pragma once

#include <shared_mutex>
#include <string_view>
#include <vector>

#include "core/base/poisoning_lock.hpp"
#include "core/irc/casemap.hpp"
#include "core/profile/servers/ignores.hpp"

namespace vorn {

class SessionIgnoreList {
public:
    SessionIgnoreList() : m_entries(kIgnoreListLockPoisoned) {}

    // Drops the old entries and keeps `entries` in their place.
    void replace(std::vector<IgnoreEntry> entries);
    // True when an entry applies to the sender in the channel (empty for a
    // message addressed to no channel) under the session's casemapping.
    bool is_ignored(std::string_view sender, std::string_view channel, Casemapping mapping);

private:
    PoisoningLock<std::vector<IgnoreEntry>, std::shared_mutex> m_entries;
};

inline void replace_ignore_list(SessionIgnoreList& list, std::vector<IgnoreEntry> entries) {
    list.replace(std::move(entries));
}

inline bool is_ignored(SessionIgnoreList& list, std::string_view sender, std::string_view channel,
                       Casemapping mapping) {
    return list.is_ignored(sender, channel, mapping);
}

}  // namespace vorn
