// Removal and purging of saved servers. The `removed_servers` rows are
// written before anything is archived or deleted, inside one immediate
// transaction, so a removal that fails half-way leaves neither a missing
// server nor a stray pending clean-up behind.
#include "core/profile/servers/server_removal.hpp"

#include <vector>

#include "core/profile/database/bound_statements.hpp"
#include "core/profile/servers/server_refusals.hpp"
#include "core/profile/settings/conversation_documents.hpp"

namespace vorn {
namespace {

Result<std::vector<std::int64_t>, ProfileError> network_ids(ProfileStore& store,
                                                            std::int64_t server_id) {
    return sql::query_integers(store, "SELECT id FROM servers WHERE parent_id=?1", server_id);
}

// Drops the entries of the given servers from both conversation documents,
// reading and writing each document once, and only when it held one.
Result<void, ProfileError> forget_conversations(ProfileStore& store,
                                                const std::vector<std::int64_t>& server_ids) {
    const auto erase_all = [&](auto& document) {
        std::size_t erased = 0;
        for (const std::int64_t id : server_ids) {
            erased += document.erase(id);
        }
        return erased != 0;
    };
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    if (erase_all(*closed)) {
        if (auto saved = save_closed_buffers(store, *closed); !saved) {
            return saved;
        }
    }
    auto names = load_buffer_names(store);
    if (!names) {
        return fail(std::move(names).error());
    }
    if (erase_all(*names)) {
        return save_buffer_names(store, *names);
    }
    return {};
}

// One id's lines, drafts, ignore entries and row; not its document entries.
Result<void, ProfileError> delete_server_rows(ProfileStore& store, std::int64_t server_id) {
    for (const std::string_view statement :
         {"DELETE FROM messages WHERE server_id=?1", "DELETE FROM drafts WHERE server_id=?1",
          "DELETE FROM ignores WHERE server_id=?1", "DELETE FROM servers WHERE id=?1"}) {
        if (auto deleted = sql::execute_bound(store, statement, server_id); !deleted) {
            return deleted;
        }
    }
    return {};
}

// The live networks are marked as well: secrets may be saved under a
// network's own id.
Result<void, ProfileError> record_removal(ProfileStore& store, std::int64_t server_id) {
    if (auto recorded = sql::execute_bound(
            store, "INSERT INTO removed_servers(id, credentials_pending) VALUES (?1, 1)",
            server_id);
        !recorded) {
        return recorded;
    }
    return sql::execute_bound(store,
                              "INSERT INTO removed_servers(id, credentials_pending) SELECT id, 1 "
                              "FROM servers WHERE parent_id=?1 AND removed=0",
                              server_id);
}

}  // namespace

Result<void, ProfileError> remove_saved_server(ProfileStore& store, std::int64_t server_id,
                                               bool keep_history, bool confirmed) {
    if (!confirmed) {
        return refuse_input(kConfirmServerRemoval);
    }
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto exists = sql::query_exists(store,
                                    "SELECT EXISTS(SELECT 1 FROM servers WHERE id=?1 AND "
                                    "removed=0 AND parent_id IS NULL)",
                                    server_id);
    if (!exists) {
        return fail(std::move(exists).error());
    }
    if (!*exists) {
        return refuse_input(kServerNotFound);
    }
    if (auto recorded = record_removal(store, server_id); !recorded) {
        return recorded;
    }
    auto removed = keep_history ? sql::execute_bound(store,
                                                     "UPDATE servers SET removed=1 WHERE id=?1 OR "
                                                     "parent_id=?1",
                                                     server_id)
                                : purge_server_tree(store, server_id);
    if (!removed) {
        return removed;
    }
    return transaction->commit();
}

Result<void, ProfileError> delete_server_history(ProfileStore& store, std::int64_t server_id,
                                                 bool confirmed) {
    if (!confirmed) {
        return refuse_input(kConfirmHistoryDeletion);
    }
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto archived = sql::query_exists(
        store, "SELECT EXISTS(SELECT 1 FROM servers WHERE id=?1 AND removed=1)", server_id);
    if (!archived) {
        return fail(std::move(archived).error());
    }
    if (!*archived) {
        return refuse_input(kServerNotFound);
    }
    if (auto purged = purge_server_tree(store, server_id); !purged) {
        return purged;
    }
    return transaction->commit();
}

Result<void, ProfileError> purge_server_tree(ProfileStore& store, std::int64_t server_id) {
    auto ids = network_ids(store, server_id);
    if (!ids) {
        return fail(std::move(ids).error());
    }
    ids->push_back(server_id);
    for (const std::int64_t id : *ids) {
        if (auto purged = delete_server_rows(store, id); !purged) {
            return purged;
        }
    }
    // A large document is parsed once for the whole tree, not once per id.
    return forget_conversations(store, *ids);
}

Result<void, ProfileError> purge_server_rows(ProfileStore& store, std::int64_t server_id) {
    if (auto purged = delete_server_rows(store, server_id); !purged) {
        return purged;
    }
    return forget_conversations(store, {server_id});
}

}  // namespace vorn
