// Adding, editing and listing saved servers. Every refusal is a fixed user
// sentence; the checks that need no database run before it is touched.
#include "core/profile/servers/saved_servers.hpp"

#include <sqlite3.h>

#include "core/base/utf8.hpp"
#include "core/irc/names.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/servers/server_details_validation.hpp"
#include "core/profile/servers/server_refusals.hpp"

namespace vorn {
namespace {

// Turns the add and edit input into rows of `servers`, and rows back into SavedServer values. Each
// write validates a cleaned copy first and uses only that copy afterwards. Edits reach live
// top-level servers only: update_server_row looks the row up inside a transaction, while
// save_server_details puts the condition in its UPDATE and counts the changed rows. Both listings
// go through select_servers, whose column order read_server_row depends on.
constexpr int kPortLimit = 65535;

// Unlike the host, a name may hold inner spaces. Malformed UTF-8 refuses it. The caller trims
// first, so a name of spaces alone arrives empty.
bool is_valid_server_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t offset = 0;
    while (offset < name.size()) {
        const auto cp = utf8::next_code_point(name, offset);
        if (!cp || is_control_character(*cp)) {
            return false;
        }
    }
    return true;
}

std::int64_t as_integer(bool flag) {
    return flag ? 1 : 0;
}

ProfileError unreadable_row(std::string_view what) {
    return ProfileError::database(SQLITE_MISMATCH, "servers row: " + std::string(what));
}

// Keeps NULL apart from empty text, since a NULL certificate path means that no certificate is
// set.
std::optional<std::string> optional_text(const Statement& row, int column) {
    if (row.column_is_null(column)) {
        return std::nullopt;
    }
    return row.column_text(column);
}

}  // namespace

Result<NewServer, ProfileError> validate_new_server(const NewServer& server) {
    // Starting from a copy carries port, tls and autoconnect over unchanged; only the three text
    // fields are replaced.
    NewServer clean = server;
    clean.name = std::string(utf8::trim(server.name));
    clean.host = std::string(utf8::trim(server.host));
    clean.nickname = std::string(utf8::trim(server.nickname));
    // The order of the checks decides which sentence the user sees: an empty name with port 0
    // reports the name.
    if (!is_valid_server_name(clean.name)) {
        return refuse_input(kInvalidServerName);
    }
    // A single token: non-empty, no white space, no control character.
    if (!is_single_token(clean.host)) {
        return refuse_input(kInvalidServerAddress);
    }
    if (!is_valid_nickname(clean.nickname)) {
        return refuse_input(kInvalidNickname);
    }
    // The field has 16 bits, so 0 is the only value outside 1 to 65535.
    if (clean.port == 0) {
        return refuse_input(kInvalidPort);
    }
    return clean;
}

Result<std::int64_t, ProfileError> insert_server(ProfileStore& store, const NewServer& server) {
    auto clean = validate_new_server(server);
    if (!clean) {
        return fail(std::move(clean).error());
    }
    // The id is worked out inside the insert, as one more than the highest id in either table:
    // with 3 in `servers` and 10 in `removed_servers` it is 11, and with both empty coalesce makes
    // it 1.
    auto inserted = sql::execute_bound(
        store,
        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect) VALUES ((SELECT "
        "coalesce(max(id), 0) + 1 FROM (SELECT id FROM servers UNION ALL SELECT id FROM "
        "removed_servers)), ?1, ?2, ?3, ?4, ?5, ?6)",
        std::string_view(clean->name), std::string_view(clean->host), std::int64_t{clean->port},
        std::string_view(clean->nickname), as_integer(clean->tls), as_integer(clean->autoconnect));
    if (!inserted) {
        return fail(std::move(inserted).error());
    }
    // Must be read before anything else inserts on this connection, or it would give the id of
    // that later row.
    return store.last_insert_rowid();
}

Result<void, ProfileError> update_server_row(ProfileStore& store, std::int64_t server_id,
                                             const NewServer& server) {
    auto clean = validate_new_server(server);
    if (!clean) {
        return fail(std::move(clean).error());
    }
    // Immediate takes SQLite's write lock at the start, so the certificate path read below cannot
    // change before the update. Only the commit at the end makes the edit last; every refusal
    // returns before it.
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto row = sql::prepare_bound(
        store,
        "SELECT client_cert_path FROM servers WHERE id=?1 AND removed=0 AND parent_id IS NULL",
        server_id);
    if (!row) {
        return fail(std::move(row).error());
    }
    auto found = row->step();
    if (!found) {
        return fail(std::move(found).error());
    }
    // Archived servers and bouncer networks end here too, because the query asks for removed=0 and
    // no parent.
    if (!*found) {
        return refuse_input(kServerNotFound);
    }
    // A client certificate is presented during the TLS handshake, so a server that has one may not
    // be switched to a plain connection.
    if (!row->column_is_null(0) && !clean->tls) {
        return refuse_input(kCertificateBlocksPlainConnection);
    }
    // Filters by id alone and relies on the lookup above, in the same transaction, for the row
    // being live and top-level.
    if (auto updated = sql::execute_bound(
            store,
            "UPDATE servers SET name=?2, host=?3, port=?4, nickname=?5, tls=?6, autoconnect=?7 "
            "WHERE id=?1",
            server_id, std::string_view(clean->name), std::string_view(clean->host),
            std::int64_t{clean->port}, std::string_view(clean->nickname), as_integer(clean->tls),
            as_integer(clean->autoconnect));
        !updated) {
        return updated;
    }
    return transaction->commit();
}

Result<void, ProfileError> save_server_details(ProfileStore& store, std::int64_t server_id,
                                               const ServerDetails& details) {
    auto clean = validate_server_details(details);
    if (!clean) {
        return fail(std::move(clean).error());
    }
    // Writing vorn's own values cannot fail: the writer repairs any text.
    const std::string text = serialize_server_details(*clean);
    auto updated = sql::execute_bound(
        store, "UPDATE servers SET details=?1 WHERE id=?2 AND removed=0 AND parent_id IS NULL",
        std::string_view(text), server_id);
    if (!updated) {
        return updated;
    }
    // SQLite counts every row the WHERE clause matched, even if the text was already the same.
    // Zero therefore means that the id is unknown, archived or a network. The count must be read
    // before another statement changes rows.
    if (store.changes() == 0) {
        return refuse_input(kServerGone);
    }
    return {};
}

Result<std::vector<SavedServer>, ProfileError> select_servers(ProfileStore& store, bool removed) {
    auto statement = sql::prepare_bound(
        store,
        "SELECT id, name, host, port, nickname, tls, autoconnect, client_cert_path, "
        "client_key_path, casemapping, details, parent_id, netid FROM servers WHERE removed=?1 "
        "ORDER BY id",
        as_integer(removed));
    if (!statement) {
        return fail(std::move(statement).error());
    }
    std::vector<SavedServer> servers;
    // A step gives true for a row and false at the end. One row that cannot be read fails the
    // whole listing, and the rows gathered so far are dropped.
    for (;;) {
        auto row = statement->step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            return servers;
        }
        auto server = read_server_row(*statement);
        if (!server) {
            return fail(std::move(server).error());
        }
        servers.push_back(std::move(server).value());
    }
}

Result<std::vector<SavedServer>, ProfileError> select_live_servers(ProfileStore& store) {
    return select_servers(store, false);
}

Result<std::vector<SavedServer>, ProfileError> list_archived_servers_rows(ProfileStore& store) {
    return select_servers(store, true);
}

// Columns are read by position, 0 to 12, in the order of the SELECT in select_servers; a change to
// one needs the same change in the other.
Result<SavedServer, ProfileError> read_server_row(const Statement& row) {
    SavedServer server;
    server.id = row.column_int64(0);
    server.name = row.column_text(1);
    server.host = row.column_text(2);
    // Checked at full width before narrowing, since a cast of 70000 to 16 bits would silently give
    // 4464. A stored 0 passes here, although validation refuses it for new input.
    const std::int64_t port = row.column_int64(3);
    if (port < 0 || port > kPortLimit) {
        return fail(unreadable_row("port out of range"));
    }
    server.port = static_cast<std::uint16_t>(port);
    server.nickname = row.column_text(4);
    server.tls = row.column_int64(5) != 0;
    server.autoconnect = row.column_int64(6) != 0;
    server.client_cert_path = optional_text(row, 7);
    server.client_key_path = optional_text(row, 8);
    // Names must match exactly, so a stored "RFC1459" is unknown and gives the default.
    server.casemapping = parse_casemapping(row.column_text(9)).value_or(kDefaultCasemapping);
    // Bad details do not fail the row as a bad port does; the server stays in the listing and the
    // flag tells its defaults from saved ones.
    if (auto details = read_server_details(row.column_text(10))) {
        server.details = std::move(details).value();
    } else {
        server.details_unreadable = true;
    }
    server.parent_id = row.column_optional_int64(11);
    server.netid = optional_text(row, 12);
    return server;
}

std::optional<Casemapping> parse_casemapping(std::string_view text) {
    return casemapping_from_text(text);
}

// Has no condition on parent_id, so a live network passes here although update_server_row answers
// "Server not found." for the same id.
Result<bool, ProfileError> live_server_exists(ProfileStore& store, std::int64_t server_id) {
    return sql::query_exists(
        store, "SELECT EXISTS(SELECT 1 FROM servers WHERE id=?1 AND removed=0)", server_id);
}

}  // namespace vorn
