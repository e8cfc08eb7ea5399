// Which threads may wait for what. The threads that carry connections (the
// runtime's workers) must never wait for the profile database, the credential
// store or `Sessions`: a wait there freezes every connection of that thread.
// The runtime marks its workers; the locks of those states check the mark in
// debug builds, so that every test run holds the rule.
#pragma once

namespace vorn {

// Marks the calling thread as one that carries connections, for its life.
void mark_connection_worker() noexcept;

// True on a thread marked by mark_connection_worker().
bool on_connection_worker() noexcept;

// The check of a lock that a connection worker must never wait for: in debug
// builds, taking it there ends the process with the lock's name on standard
// error; release builds check nothing.
struct OffConnectionWorkers {
    static void check(const char* lock_name) noexcept;
};

// The check of every other lock: none.
struct AnyThread {
    static void check(const char*) noexcept {}
};

}  // namespace vorn
