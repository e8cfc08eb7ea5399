// The idle prepared statements of one connection, by SQL text.
#include "core/profile/database/statement_cache.hpp"

#include <utility>

namespace vorn {

StatementCache::~StatementCache() {
    for (auto& [sql, slot] : m_slots) {
        sqlite3_finalize(std::exchange(slot.idle, nullptr));
    }
}

StatementCache::Slot* StatementCache::slot_for(std::string_view sql) {
    if (const auto found = m_slots.find(sql); found != m_slots.end()) {
        return &found->second;
    }
    if (m_slots.size() >= kMaxCachedStatements) {
        return nullptr;
    }
    return &m_slots.emplace(std::string(sql), Slot{}).first->second;
}

sqlite3_stmt* StatementCache::take(Slot& slot) {
    return std::exchange(slot.idle, nullptr);
}

void StatementCache::give_back(Slot& slot, sqlite3_stmt* statement) {
    if (slot.idle != nullptr) {
        sqlite3_finalize(statement);
        return;
    }
    // A reset ends any read the statement still had open, as finalizing did.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    slot.idle = statement;
}

}  // namespace vorn
