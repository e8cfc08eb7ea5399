// History settings, the retention policy and clearing.
//
// A policy change and its purge, and a deletion and the closed-list update
// that goes with it, each land in one transaction or not at all.
#include "core/profile/history/history_settings.hpp"

#include "core/profile/database/bound_statements.hpp"
#include "core/profile/history/conversations.hpp"
#include "core/profile/history/retention_purge.hpp"
#include "core/profile/settings/conversation_documents.hpp"

namespace vorn {
namespace {

// Turns the connection's foreign-key checks off for one deletion of saved
// lines, and back on after its transaction has ended (committed or rolled
// back): declare it before the transaction. Deleting lines cannot break a
// reference, since nothing refers to a message, but with the checks on SQLite
// visits every deleted row; without them it empties a whole table at once,
// which for millions of lines is the difference between minutes and seconds.
// The setting belongs to the connection and cannot change inside a
// transaction. When it cannot be turned off, the deletion runs with checks.
class ForeignKeyChecksOff {
public:
    explicit ForeignKeyChecksOff(ProfileStore& store)
        : m_store(store), m_off(store.execute("PRAGMA foreign_keys=OFF").has_value()) {}
    ~ForeignKeyChecksOff() {
        // Outside a transaction this only sets a flag of the connection.
        if (m_off) {
            (void)m_store.execute("PRAGMA foreign_keys=ON");
        }
    }
    ForeignKeyChecksOff(const ForeignKeyChecksOff&) = delete;
    ForeignKeyChecksOff& operator=(const ForeignKeyChecksOff&) = delete;

private:
    ProfileStore& m_store;
    bool m_off;
};

// Runs a DELETE and answers the number of rows it removed.
Result<std::uint64_t, ProfileError> run_counted(ProfileStore& store,
                                                Result<Statement, ProfileError> statement) {
    if (!statement) {
        return fail(std::move(statement).error());
    }
    if (auto done = statement->run(); !done) {
        return fail(std::move(done).error());
    }
    return static_cast<std::uint64_t>(store.changes());
}

// Drops the closed names that no longer name a conversation: after all lines
// went, only those with a draft still exist.
Result<void, ProfileError> keep_closed_with_drafts(ProfileStore& store) {
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    auto has_draft =
        store.prepare("SELECT EXISTS(SELECT 1 FROM drafts WHERE server_id=?1 AND buffer=?2)");
    if (!has_draft) {
        return fail(std::move(has_draft).error());
    }
    for (auto entry = closed->begin(); entry != closed->end();) {
        auto& names = entry->second;
        for (auto name = names.begin(); name != names.end();) {
            has_draft->reset();
            auto row = has_draft->bind(1, entry->first).bind(2, *name).step();
            if (!row) {
                return fail(std::move(row).error());
            }
            const bool keep = *row && has_draft->column_int64(0) != 0;
            name = keep ? std::next(name) : names.erase(name);
        }
        entry = names.empty() ? closed->erase(entry) : std::next(entry);
    }
    return save_closed_buffers(store, *closed);
}

Result<void, ProfileError> open_cleared_buffer(ProfileStore& store, std::int64_t server_id,
                                               const std::string& folded_name) {
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    const auto entry = closed->find(server_id);
    if (entry == closed->end() || entry->second.erase(folded_name) == 0) {
        return {};
    }
    if (entry->second.empty()) {
        closed->erase(entry);
    }
    return save_closed_buffers(store, *closed);
}

}  // namespace

Result<HistorySettings, ProfileError> load_history_settings(ProfileStore& store) {
    auto statement = store.prepare(
        "SELECT enabled, retention_days, cleanup_confirmed FROM history_settings WHERE id=1");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    if (!*row) {
        return fail(ProfileError::database(SQLITE_NOTFOUND, "history settings row missing"));
    }
    HistorySettings settings;
    settings.enabled = statement->column_int64(0) != 0;
    if (const auto days = statement->column_optional_int64(1)) {
        // The table's CHECK keeps the column within 1 to 36500.
        if (*days < 1 || *days > kMaxRetentionDays) {
            return fail(ProfileError::database(SQLITE_CONSTRAINT, "retention period out of range"));
        }
        settings.retention_days = static_cast<std::uint32_t>(*days);
    }
    settings.cleanup_confirmed = statement->column_int64(2) != 0;
    return settings;
}

Result<void, ProfileError> set_history_saving(ProfileStore& store, bool enabled) {
    return sql::execute_bound(store, "UPDATE history_settings SET enabled=?1 WHERE id=1",
                              std::int64_t{enabled ? 1 : 0});
}

Result<std::uint64_t, ProfileError> set_retention_policy(ProfileStore& store,
                                                         std::optional<std::uint32_t> days,
                                                         bool confirmed, const WallClock& clock) {
    if (!confirmed) {
        return fail(ProfileError::invalid("Confirm the retention policy before applying it."));
    }
    if (days && (*days < 1 || *days > kMaxRetentionDays)) {
        return fail(ProfileError::invalid("Retention must be between 1 and 36500 days."));
    }
    auto transaction = store.begin(TransactionKind::Deferred);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    const std::optional<std::int64_t> stored_days =
        days ? std::optional<std::int64_t>(*days) : std::nullopt;
    if (auto updated = sql::execute_bound(
            store, "UPDATE history_settings SET retention_days=?1, cleanup_confirmed=1 WHERE id=1",
            stored_days);
        !updated) {
        return fail(std::move(updated).error());
    }
    std::uint64_t purged = 0;
    if (days) {
        auto count = purge_expired_messages(store, *days, clock);
        if (!count) {
            return fail(std::move(count).error());
        }
        purged = *count;
    }
    if (auto committed = transaction->commit(); !committed) {
        return fail(std::move(committed).error());
    }
    return purged;
}

Result<std::optional<std::int64_t>, ProfileError> highest_message_id(ProfileStore& store) {
    return sql::query_integer(store, "SELECT seq FROM sqlite_sequence WHERE name='messages'");
}

Result<ClearedMessages, ProfileError> clear_buffer_history(ProfileStore& store,
                                                           std::int64_t server_id,
                                                           std::string_view buffer,
                                                           bool confirmed) {
    if (!confirmed) {
        return fail(ProfileError::invalid("Confirm before clearing this conversation."));
    }
    const ForeignKeyChecksOff unchecked(store);
    // Reads, then writes: take the write lock first.
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto through_id = highest_message_id(store);
    if (!through_id) {
        return fail(std::move(through_id).error());
    }
    auto folded_name = fold_buffer(store, server_id, buffer);
    if (!folded_name) {
        return fail(std::move(folded_name).error());
    }
    auto count = run_counted(
        store, sql::prepare_bound(store, "DELETE FROM messages WHERE server_id=?1 AND buffer=?2",
                                  server_id, std::string_view(*folded_name)));
    if (!count) {
        return fail(std::move(count).error());
    }
    if (auto opened = open_cleared_buffer(store, server_id, *folded_name); !opened) {
        return fail(std::move(opened).error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return fail(std::move(committed).error());
    }
    return ClearedMessages{*count, *through_id};
}

Result<ClearedMessages, ProfileError> clear_all_history(ProfileStore& store, bool confirmed) {
    if (!confirmed) {
        return fail(ProfileError::invalid("Confirm before clearing local history."));
    }
    const ForeignKeyChecksOff unchecked(store);
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto through_id = highest_message_id(store);
    if (!through_id) {
        return fail(std::move(through_id).error());
    }
    auto count = run_counted(store, store.prepare("DELETE FROM messages"));
    if (!count) {
        return fail(std::move(count).error());
    }
    if (auto kept = keep_closed_with_drafts(store); !kept) {
        return fail(std::move(kept).error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return fail(std::move(committed).error());
    }
    return ClearedMessages{*count, *through_id};
}

}  // namespace vorn
