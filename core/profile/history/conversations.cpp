// Listing, closing and naming conversations. The closed set and the display
// spellings live in settings documents (conversation_documents.hpp); lines
// and drafts are only read here.
#include "core/profile/history/conversations.hpp"

#include <algorithm>

#include "core/irc/casemap.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/settings/conversation_documents.hpp"

namespace vorn {
namespace {

// Stored lines and drafts are keyed by folded name, so the public calls that take a name as typed
// fold it before touching anything. Closing, opening and remembering a spelling each load a whole
// settings document, change the copy in memory and save it back only when something changed.
// Listing goes the other way: it reads the distinct stored names, drops the closed ones and only
// then puts display spellings in place of folded names. Load, query and save errors pass up to the
// caller, except in the reopening and spelling helpers, which reduce them to a bool or drop them.
Result<std::vector<std::string>, ProfileError> stored_buffers(ProfileStore& store,
                                                              std::int64_t server_id) {
    return sql::query_texts(store,
                            "SELECT buffer FROM messages WHERE server_id=?1 UNION "
                            "SELECT buffer FROM drafts WHERE server_id=?1 ORDER BY buffer",
                            server_id);
}

Result<void, ProfileError> close_buffer(ProfileStore& store, std::int64_t server_id,
                                        const std::string& folded) {
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    // operator[] adds an entry for a server not yet in the document, and the insert then fills it,
    // so no empty set is left behind. A name already closed makes the insert report false, which
    // skips the save.
    if (!(*closed)[server_id].insert(folded).second) {
        return {};
    }
    return save_closed_buffers(store, *closed);
}

Result<void, ProfileError> open_buffer(ProfileStore& store, std::int64_t server_id,
                                       const std::string& folded) {
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    // find is used instead of operator[] so that opening a name on a server with nothing closed
    // adds no entry for it.
    const auto entry = closed->find(server_id);
    if (entry == closed->end() || entry->second.erase(folded) == 0) {
        return {};
    }
    // Dropping the emptied set keeps servers without closed conversations out of the document:
    // opening the last name of the only server leaves {} and not {"1":[]}.
    if (entry->second.empty()) {
        closed->erase(entry);
    }
    return save_closed_buffers(store, *closed);
}

}  // namespace

Result<std::string, ProfileError> fold_buffer(ProfileStore& store, std::int64_t server_id,
                                              std::string_view buffer) {
    auto mapping = server_casemapping(store, server_id);
    if (!mapping) {
        return fail(std::move(mapping).error());
    }
    return casefold(buffer, *mapping);
}

Result<bool, ProfileError> buffer_exists(ProfileStore& store, std::int64_t server_id,
                                         std::string_view buffer) {
    auto folded = fold_buffer(store, server_id, buffer);
    if (!folded) {
        return fail(std::move(folded).error());
    }
    return sql::query_exists(store,
                             "SELECT EXISTS(SELECT 1 FROM messages WHERE server_id=?1 AND "
                             "buffer=?2) OR EXISTS(SELECT 1 FROM drafts WHERE server_id=?1 AND "
                             "buffer=?2)",
                             server_id, std::string_view(*folded));
}

// The result keeps the order of the SQL query, which sorts by folded name; putting in spellings
// changes the text but moves nothing. With "#a" and "#b" stored and "#B" remembered, the list is
// "#a", "#B".
Result<std::vector<std::string>, ProfileError> list_buffer_names(ProfileStore& store,
                                                                 std::int64_t server_id) {
    auto closed = closed_buffer_set(store, server_id);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    auto buffers = stored_buffers(store, server_id);
    if (!buffers) {
        return fail(std::move(buffers).error());
    }
    // This must run before the spellings are put in: the closed set holds folded names, so "#B"
    // would no longer match a closed "#b".
    std::erase_if(*buffers, [&](const std::string& buffer) {
        return std::find(closed->begin(), closed->end(), buffer) != closed->end();
    });
    auto names = load_buffer_names(store);
    if (!names) {
        return fail(std::move(names).error());
    }
    if (const auto entry = names->find(server_id); entry != names->end()) {
        for (std::string& buffer : *buffers) {
            if (const auto spelling = entry->second.find(buffer); spelling != entry->second.end()) {
                buffer = spelling->second;
            }
        }
    }
    return std::move(buffers).value();
}

Result<std::vector<std::string>, ProfileError> closed_buffer_set(ProfileStore& store,
                                                                 std::int64_t server_id) {
    auto closed = load_closed_buffers(store);
    if (!closed) {
        return fail(std::move(closed).error());
    }
    const auto entry = closed->find(server_id);
    if (entry == closed->end()) {
        return std::vector<std::string>();
    }
    return std::vector<std::string>(entry->second.begin(), entry->second.end());
}

Result<void, ProfileError> set_buffer_closed_flag(ProfileStore& store, std::int64_t server_id,
                                                  std::string_view buffer, bool closed) {
    // Only closing needs the conversation to exist. Opening skips the check, so a closed mark can
    // still be removed after the lines and the draft are gone.
    if (closed) {
        auto exists = buffer_exists(store, server_id, buffer);
        if (!exists) {
            return fail(std::move(exists).error());
        }
        if (!*exists) {
            return {};
        }
    }
    auto folded = fold_buffer(store, server_id, buffer);
    if (!folded) {
        return fail(std::move(folded).error());
    }
    return closed ? close_buffer(store, server_id, *folded)
                  : open_buffer(store, server_id, *folded);
}

void reopen_buffer(ProfileStore& store, std::int64_t server_id, std::string_view buffer) {
    [[maybe_unused]] auto ignored = set_buffer_closed_flag(store, server_id, buffer, false);
}

// A name that was not closed also gives true, since open_buffer succeeds without writing; false
// means the document could not be loaded or saved.
bool reopen_folded_buffer(ProfileStore& store, std::int64_t server_id, const std::string& folded) {
    return open_buffer(store, server_id, folded).has_value();
}

void remember_buffer_name(ProfileStore& store, std::int64_t server_id, std::string_view buffer) {
    if (auto folded = fold_buffer(store, server_id, buffer)) {
        remember_buffer_spelling(store, server_id, *folded, buffer);
    }
}

bool remember_buffer_spelling(ProfileStore& store, std::int64_t server_id,
                              const std::string& folded, std::string_view spelling) {
    // A spelling equal to the folded form is ignored and does not erase an earlier one: after
    // "Alice", seeing "alice" leaves "Alice" on display.
    if (folded == spelling) {
        return true;
    }
    auto names = load_buffer_names(store);
    if (!names) {
        return false;
    }
    // For a name not seen before this creates an empty string in the loaded copy, which differs
    // from any non-empty spelling and so leads to a save.
    std::string& remembered = (*names)[server_id][folded];
    if (remembered == spelling) {
        return true;
    }
    remembered = std::string(spelling);
    return save_buffer_names(store, *names).has_value();
}

}  // namespace vorn
