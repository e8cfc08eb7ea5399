// Saved servers: the rows of `servers` as the rest of vorn sees them, and
// adding, editing and listing them.
//
// A row is a live top-level server, a live bouncer network (parent and netid
// set) or, archived, either of them kept for its history. Ids come from one
// sequence over `servers` and `removed_servers` together, so an id that ever
// left the live list is never handed out again and a new server can never
// inherit secrets or history filed under an old one's id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/irc/casemap.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/sqlite_connection.hpp"
#include "core/profile/servers/server_details.hpp"

namespace vorn {

struct SavedServer {
    std::int64_t id = 0;
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string nickname;
    bool tls = false;
    bool autoconnect = false;
    std::optional<std::string> client_cert_path;
    // Not set while a certificate path is: the key is in the certificate file.
    std::optional<std::string> client_key_path;
    Casemapping casemapping = kDefaultCasemapping;
    ServerDetails details;
    // Set for a bouncer network: its bouncer's id and the bouncer's netid.
    std::optional<std::int64_t> parent_id;
    std::optional<std::string> netid;
    // In memory only: the stored details did not read, and `details` holds
    // the defaults in their place. Connecting with them would silently drop
    // settings such as the server's own proxy.
    bool details_unreadable = false;

    bool operator==(const SavedServer&) const = default;
};

// The fields the add and edit commands pass.
struct NewServer {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string nickname;
    bool tls = false;
    bool autoconnect = false;

    bool operator==(const NewServer&) const = default;
};

// The server with its name, host and nickname trimmed, or Invalid with the
// sentence of the first field to correct.
Result<NewServer, ProfileError> validate_new_server(const NewServer& server);

// Validates and inserts a live top-level server; gives its new id.
Result<std::int64_t, ProfileError> insert_server(ProfileStore& store, const NewServer& server);

// Rewrites the editable fields of a live top-level server.
Result<void, ProfileError> update_server_row(ProfileStore& store, std::int64_t server_id,
                                             const NewServer& server);

// Validates, normalises and stores the details of a live top-level server;
// networks and archived servers never get details written.
Result<void, ProfileError> save_server_details(ProfileStore& store, std::int64_t server_id,
                                               const ServerDetails& details);

// Every live (removed false) or archived row, ascending by id, top-level
// servers and networks together.
Result<std::vector<SavedServer>, ProfileError> select_servers(ProfileStore& store, bool removed);
Result<std::vector<SavedServer>, ProfileError> select_live_servers(ProfileStore& store);
Result<std::vector<SavedServer>, ProfileError> list_archived_servers_rows(ProfileStore& store);

// One row of the listing's columns. Unreadable details and an unknown
// casemapping fall back to the defaults; other unreadable columns fail.
Result<SavedServer, ProfileError> read_server_row(const Statement& row);

// "ascii", "rfc1459" or "rfc1459-strict", exactly.
std::optional<Casemapping> parse_casemapping(std::string_view text);

// Whether the id names a live (not archived or removed) server or network.
Result<bool, ProfileError> live_server_exists(ProfileStore& store, std::int64_t server_id);

}  // namespace vorn
