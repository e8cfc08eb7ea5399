// Prepared statements kept for reuse on one SQLite connection.
//
// The store runs the same few fixed SQL texts for every received message;
// parsing and planning them anew each time costs more than running them. The
// cache keeps one idle prepared statement per SQL text. A statement handed
// out is owned by its Statement until released; a second use of the same
// text while the first is still held gets a statement of its own, which is
// kept on release only when no other one is idle for that text.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace vorn {

// Distinct SQL texts kept; further texts are prepared and finalized per use.
inline constexpr std::size_t kMaxCachedStatements = 128;

class StatementCache {
public:
    // Where an idle statement for one SQL text waits. Its address stays valid
    // for the life of the cache.
    struct Slot {
        sqlite3_stmt* idle = nullptr;
    };

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // Finalizes the idle statements; those still held are finalized by their
    // owners on release.
    ~StatementCache();

    // The slot for `sql`, or null when the cache is full.
    Slot* slot_for(std::string_view sql);
    // Takes the idle statement of `slot`, if any.
    static sqlite3_stmt* take(Slot& slot);
    // Resets `statement` and keeps it in `slot`, or finalizes it when the slot
    // already holds one.
    static void give_back(Slot& slot, sqlite3_stmt* statement);

private:
    std::map<std::string, Slot, std::less<>> m_slots;
};

}  // namespace vorn
