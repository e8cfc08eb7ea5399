// Reading and saving drafts. The statements run singly under the caller's
// lock; a save's existence check and its write need no transaction of their
// own.
#include "core/profile/history/drafts.hpp"

#include "core/base/utf8.hpp"
#include "core/irc/casemap.hpp"
#include "core/irc/services_password.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/history/conversations.hpp"
#include "core/profile/servers/saved_servers.hpp"

namespace vorn {
namespace {

// Drafts are read and written by server id and folded name, with the folding left to fold_buffer.
// Saving decides between an upsert and a delete by looking at the text: empty texts, command lines
// and texts that mask_services_password would mask are deleted, so an older draft under that name
// goes too. The same command test drives a sweep over all stored drafts, which collects the
// matching keys first and then deletes them in one transaction. This constant extends what the
// command test skips, alongside Unicode white space.
constexpr char32_t kByteOrderMark = 0xFEFF;

struct DraftKey {
    std::int64_t server_id;
    std::string buffer;
};

// The test runs here and not in the WHERE clause so that the sweep and save_draft_text share one
// definition of a command line. Keys are collected rather than deleted on the spot, which keeps
// the table unchanged while it is being read.
Result<std::vector<DraftKey>, ProfileError> command_drafts(ProfileStore& store) {
    auto statement = store.prepare("SELECT server_id, buffer, text FROM drafts");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    std::vector<DraftKey> keys;
    for (;;) {
        auto row = statement->step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            return keys;
        }
        if (is_command_text(statement->column_text(2))) {
            keys.push_back({statement->column_int64(0), statement->column_text(1)});
        }
    }
}

}  // namespace

bool is_command_text(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto cp = utf8::next_code_point(text, offset);
        // next_code_point has already moved offset past the character, so continue goes on to the
        // next one. An undecodable byte gives no code point and is not skipped.
        if (cp && (utf8::is_white_space(*cp) || *cp == kByteOrderMark)) {
            continue;
        }
        // An empty optional never equals "/", so an invalid byte ends the scan with false:
        // "\xFF/x" is not a command, while "  /x" is.
        return cp == U'/';
    }
    return false;
}

Result<std::optional<std::string>, ProfileError> read_draft(ProfileStore& store,
                                                            std::int64_t server_id,
                                                            std::string_view buffer) {
    auto folded = fold_buffer(store, server_id, buffer);
    if (!folded) {
        return fail(std::move(folded).error());
    }
    auto statement = store.prepare("SELECT text FROM drafts WHERE server_id=?1 AND buffer=?2");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->bind(1, server_id).bind(2, *folded).step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // No row gives an empty optional, which callers can tell apart from a row whose text is empty.
    if (!*row) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(statement->column_text(0));
}

Result<void, ProfileError> save_draft_text(ProfileStore& store, std::int64_t server_id,
                                           std::string_view buffer, std::string_view text) {
    // Checked before the server, so an empty name on an unknown server reports the buffer error.
    if (buffer.empty()) {
        return fail(ProfileError::invalid("Buffer must not be empty."));
    }
    auto exists = live_server_exists(store, server_id);
    if (!exists) {
        return fail(std::move(exists).error());
    }
    if (!*exists) {
        return fail(ProfileError::invalid("Server not found."));
    }
    auto folded = fold_buffer(store, server_id, buffer);
    if (!folded) {
        return fail(std::move(folded).error());
    }
    // The password check gets the name as the caller gave it, not the folded one. Only whether it
    // returns a value matters here; the masked text itself is not stored.
    const bool remove =
        text.empty() || is_command_text(text) || mask_services_password(buffer, text).has_value();
    // Both statements use ?1 and ?2 for the key, so they share the binding below. The conflict
    // clause replaces the text of an existing draft, which keeps one row per conversation.
    auto statement = remove
                         ? store.prepare("DELETE FROM drafts WHERE server_id=?1 AND buffer=?2")
                         : store.prepare(
                               "INSERT INTO drafts(server_id, buffer, text) VALUES (?1,?2,?3) "
                               "ON CONFLICT(server_id, buffer) DO UPDATE SET text=excluded.text");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    statement->bind(1, server_id).bind(2, *folded);
    // The DELETE has no third parameter, so the text is bound for the upsert only.
    if (!remove) {
        statement->bind(3, text);
    }
    return statement->run();
}

Result<std::vector<Draft>, ProfileError> list_server_drafts(ProfileStore& store,
                                                            std::int64_t server_id) {
    return sql::query_rows(
        store, "SELECT buffer, text FROM drafts WHERE server_id=?1 ORDER BY buffer",
        [](const Statement& row) {
            return Draft{row.column_text(0), row.column_text(1)};
        },
        server_id);
}

Result<void, ProfileError> drop_command_drafts(ProfileStore& store) {
    // An immediate transaction takes SQLite's write lock before the scan, so no other connection
    // can change a draft between reading the keys and deleting them.
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto keys = command_drafts(store);
    if (!keys) {
        return fail(std::move(keys).error());
    }
    auto remove = store.prepare("DELETE FROM drafts WHERE server_id=?1 AND buffer=?2");
    if (!remove) {
        return fail(std::move(remove).error());
    }
    for (const auto& key : *keys) {
        // The one prepared statement serves every key; SQLite refuses new bindings on a statement
        // that has been stepped until it is reset.
        remove->reset();
        if (auto done = remove->bind(1, key.server_id).bind(2, key.buffer).run(); !done) {
            return done;
        }
    }
    return transaction->commit();
}

}  // namespace vorn
