// The casemapping change, in one IMMEDIATE transaction: the write lock is
// taken before the first read, so the recorded mapping and every re-keyed
// name change together.
#include "core/profile/history/casemapping_change.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/profile/database/bound_statements.hpp"
#include "core/profile/history/drafts.hpp"
#include "core/profile/settings/conversation_documents.hpp"

namespace vorn {
namespace {

// Moves one server's stored names to a new casemapping: the mapping is recorded first, and only if
// that changed the server's row are lines, drafts, closed conversations and spellings folded
// again. The re-keying helpers open no transaction of their own and stop at the first error. They
// rely on apply_casemapping, which holds the transaction and commits only after the last of them
// succeeds. Lines and drafts are changed row by row, while the two settings documents are loaded
// whole, altered for this server and saved back.
Result<std::vector<std::string>, ProfileError> line_buffers(ProfileStore& store,
                                                            std::int64_t server_id) {
    return sql::query_texts(store, "SELECT DISTINCT buffer FROM messages WHERE server_id=?1",
                            server_id);
}

// Merging conversations may meet the same server message under both names;
// the row already under the new name is kept, so that the move does not fail
// on the msgid index at every later announcement.
Result<void, ProfileError> rekey_lines(ProfileStore& store, std::int64_t server_id,
                                       Casemapping mapping) {
    // The names are collected before the loop, so the updates below do not disturb a query still
    // reading them.
    auto buffers = line_buffers(store, server_id);
    if (!buffers) {
        return fail(std::move(buffers).error());
    }
    for (const auto& old_name : *buffers) {
        const std::string new_name = casefold(old_name, mapping);
        // This skip also protects the lines: with equal names the DELETE below would match every
        // row of the buffer that has a msgid.
        if (new_name == old_name) {
            continue;
        }
        // Has to run before the move. Names are handled one at a time, so if #a[] and #a[} both
        // become #a{}, the second is checked against lines the first has just moved there. Lines
        // with a NULL msgid never match IN and are all kept.
        if (auto dropped = sql::execute_bound(
                store,
                "DELETE FROM messages WHERE server_id=?1 AND buffer=?2 AND msgid IN (SELECT msgid "
                "FROM messages WHERE server_id=?1 AND buffer=?3 AND msgid IS NOT NULL)",
                server_id, std::string_view(old_name), std::string_view(new_name));
            !dropped) {
            return dropped;
        }
        if (auto moved = sql::execute_bound(
                store, "UPDATE messages SET buffer=?3 WHERE server_id=?1 AND buffer=?2", server_id,
                std::string_view(old_name), std::string_view(new_name));
            !moved) {
            return moved;
        }
    }
    return {};
}

// Moves each draft whose name folds differently. If the new name already has a draft, the texts
// are joined rather than one being lost.
Result<void, ProfileError> rekey_drafts(ProfileStore& store, std::int64_t server_id,
                                        Casemapping mapping) {
    auto drafts = list_server_drafts(store, server_id);
    if (!drafts) {
        return fail(std::move(drafts).error());
    }
    for (const auto& draft : *drafts) {
        const std::string new_name = casefold(draft.buffer, mapping);
        if (new_name == draft.buffer) {
            continue;
        }
        if (auto removed =
                sql::execute_bound(store, "DELETE FROM drafts WHERE server_id=?1 AND buffer=?2",
                                   server_id, std::string_view(draft.buffer));
            !removed) {
            return removed;
        }
        // On a conflict the text already under the new name comes first: 'first' under #a{b and
        // 'second' from #a[b give 'first second'.
        if (auto joined = sql::execute_bound(
                store,
                "INSERT INTO drafts(server_id, buffer, text) VALUES (?1,?2,?3) ON "
                "CONFLICT(server_id, buffer) DO UPDATE SET text=drafts.text || ' ' || "
                "excluded.text",
                server_id, std::string_view(new_name), std::string_view(draft.text));
            !joined) {
            return joined;
        }
    }
    return {};
}

Result<void, ProfileError> rekey_closed(ProfileStore& store, std::int64_t server_id,
                                        Casemapping mapping) {
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    // A server without an entry returns before the save, so no settings row is created for it.
    const auto entry = closed->find(server_id);
    if (entry == closed->end()) {
        return {};
    }
    // A set, because names may now coincide: #a[b and #a{b leave a single #a{b under Rfc1459.
    std::set<std::string> refolded;
    for (const auto& name : entry->second) {
        refolded.insert(casefold(name, mapping));
    }
    entry->second = std::move(refolded);
    return save_closed_buffers(store, *closed);
}

// Keys are rebuilt from the spellings, not from the old keys, so a narrower mapping can separate
// characters again: key #a{b with spelling #A[b becomes #a[b under Ascii.
Result<void, ProfileError> rekey_spellings(ProfileStore& store, std::int64_t server_id,
                                           Casemapping mapping) {
    auto names = load_buffer_names(store);
    if (!names) {
        return fail(std::move(names).error());
    }
    const auto entry = names->find(server_id);
    if (entry == names->end()) {
        return {};
    }
    // Old keys in ascending byte order: of two spellings that now share a
    // key, the one whose old key sorts last wins.
    std::map<std::string, std::string> rebuilt;
    for (const auto& [old_key, spelling] : entry->second) {
        // Assignment through operator[] overwrites an earlier spelling, where insert would keep
        // it.
        rebuilt[casefold(spelling, mapping)] = spelling;
    }
    entry->second = std::move(rebuilt);
    return save_buffer_names(store, *names);
}

// A failure may leave earlier steps done; undoing them is left to the caller's transaction.
Result<void, ProfileError> rekey_server(ProfileStore& store, std::int64_t server_id,
                                        Casemapping mapping) {
    if (auto lines = rekey_lines(store, server_id, mapping); !lines) {
        return lines;
    }
    if (auto drafts = rekey_drafts(store, server_id, mapping); !drafts) {
        return drafts;
    }
    if (auto closed = rekey_closed(store, server_id, mapping); !closed) {
        return closed;
    }
    return rekey_spellings(store, server_id, mapping);
}

}  // namespace

Result<void, ProfileError> apply_casemapping(ProfileStore& store, std::int64_t server_id,
                                             Casemapping mapping) {
    // Every return before the commit, whether an error or nothing to do, lets the destructor roll
    // back.
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    // Comparing with the recorded mapping makes an unchanged one touch no row, which is what skips
    // the re-keying on a repeated announcement.
    if (auto recorded = sql::execute_bound(
            store, "UPDATE servers SET casemapping=?2 WHERE id=?1 AND casemapping<>?2", server_id,
            to_text(mapping));
        !recorded) {
        return recorded;
    }
    // Has to be read before any other write replaces the count. Zero means either an unknown
    // server or a mapping already recorded, and the query below tells them apart.
    if (store.changes() == 0) {
        auto exists =
            sql::query_exists(store, "SELECT EXISTS(SELECT 1 FROM servers WHERE id=?1)", server_id);
        if (!exists) {
            return fail(std::move(exists).error());
        }
        if (!*exists) {
            return fail(ProfileError::invalid("Server not found."));
        }
        // Already this mapping; the transaction holds no change.
        return {};
    }
    if (auto rekeyed = rekey_server(store, server_id, mapping); !rekeyed) {
        return rekeyed;
    }
    return transaction->commit();
}

}  // namespace vorn
