// Creating, updating and archiving network rows from what a bouncer reports.
//
// A network row copies its bouncer's port, nickname and TLS switch once, at
// creation; a network always connects through its bouncer's own record, so
// those copies are never refreshed. Only the "name" and "host" attributes
// are followed afterwards.
#include "core/profile/servers/bouncer_networks.hpp"

#include <functional>
#include <set>

#include "core/base/utf8.hpp"
#include "core/irc/names.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/servers/server_refusals.hpp"

namespace vorn {
namespace {

// Keeps the stored networks of a bouncer in step with its reports. A full report updates or
// inserts each listed network and archives the stored ones it leaves out; single reports and
// removals take the same helpers. Those entry points each open an immediate transaction and commit
// at the end, while the helpers and the plain upsert open none. A network is found by its
// bouncer's id and its netid among the rows not marked removed, so a netid that returns after
// archiving gets a new row.
constexpr std::string_view kLiveBouncerExists =
    "SELECT EXISTS(SELECT 1 FROM servers WHERE id=?1 AND removed=0 AND parent_id IS NULL)";
constexpr std::string_view kLiveNetworkId =
    "SELECT id FROM servers WHERE parent_id=?1 AND netid=?2 AND removed=0";

// The result points into the network's own attribute map, so it is valid only while that map is
// unchanged. An absent attribute gives nullopt, an empty one an empty view, and callers treat the
// two differently.
std::optional<std::string_view> attribute(const BouncerNetwork& network, std::string_view name) {
    const auto found = network.attributes.find(std::string(name));
    if (found == network.attributes.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

std::string network_name(const BouncerNetwork& network) {
    return clean_network_attribute(network.netid, attribute(network, "name"));
}

// Archived rows keep their history; the id is recorded with no secrets
// pending, since networks have none of their own.
Result<void, ProfileError> archive_network(ProfileStore& store, std::int64_t network_id) {
    // The two writes belong together; both callers run them inside a transaction and return before
    // the commit if either fails.
    if (auto recorded = sql::execute_bound(
            store, "INSERT INTO removed_servers(id, credentials_pending) VALUES (?1, 0)",
            network_id);
        !recorded) {
        return recorded;
    }
    return sql::execute_bound(store, "UPDATE servers SET removed=1 WHERE id=?1", network_id);
}

Result<void, ProfileError> update_network(ProfileStore& store, std::int64_t network_id,
                                          const BouncerNetwork& network,
                                          const std::optional<std::string>& host) {
    // Tests the raw attribute because network_name falls back to the netid: without this check a
    // report carrying only a host would overwrite the stored name. A name that is present but
    // blank does become the netid.
    if (attribute(network, "name")) {
        if (auto updated = sql::execute_bound(store, "UPDATE servers SET name=?2 WHERE id=?1",
                                              network_id, std::string_view(network_name(network)));
            !updated) {
            return updated;
        }
    }
    // An absent host leaves the stored one alone; an empty host that was reported is written as
    // empty.
    if (host) {
        return sql::execute_bound(store, "UPDATE servers SET host=?2 WHERE id=?1", network_id,
                                  std::string_view(*host));
    }
    return {};
}

struct LiveNetwork {
    std::int64_t id = 0;
    std::string netid;
};

// Reads the rows to the end into a vector, so that the caller can go on to change the table
// without a query still open on it.
Result<std::vector<LiveNetwork>, ProfileError> live_networks(ProfileStore& store,
                                                             std::int64_t bouncer_id) {
    auto statement = sql::prepare_bound(
        store, "SELECT id, netid FROM servers WHERE parent_id=?1 AND removed=0", bouncer_id);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    std::vector<LiveNetwork> networks;
    for (;;) {
        auto row = statement->step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            return networks;
        }
        networks.push_back({statement->column_int64(0), statement->column_text(1)});
    }
}

}  // namespace

// Cleans a reported value and falls back when nothing visible is left: "  Net " gives "Net", while
// "   " gives the fallback. The fallback is stripped and limited too, but not trimmed.
std::string clean_network_attribute(std::string_view fallback,
                                    std::optional<std::string_view> value) {
    if (value) {
        const std::string stripped = strip_invisible_characters(*value, kNetworkNameLimit);
        // This view points into the local string, hence the copy on return.
        const std::string_view trimmed = utf8::trim(stripped);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return strip_invisible_characters(fallback, kNetworkNameLimit);
}

// Opens no transaction of its own, so a caller that needs the lookup, the count and the write to
// hold together must have begun one. An id that is not a live top-level server is refused, which
// also keeps a network from acting as a bouncer.
Result<void, ProfileError> upsert_bouncer_network(ProfileStore& store, std::int64_t bouncer_id,
                                                  const BouncerNetwork& network) {
    auto bouncer = sql::prepare_bound(
        store,
        "SELECT port, nickname, tls FROM servers WHERE id=?1 AND removed=0 AND parent_id IS NULL",
        bouncer_id);
    if (!bouncer) {
        return fail(std::move(bouncer).error());
    }
    // The statement stays on this row until the INSERT at the end reads port, nickname and TLS
    // from it; do not step or reuse it in between.
    auto found = bouncer->step();
    if (!found) {
        return fail(std::move(found).error());
    }
    if (!*found) {
        return fail(ProfileError::invalid(std::string(kServerNotFound)));
    }
    // Stays unset when no host was reported: an update then skips the column, and an insert stores
    // an empty string.
    std::optional<std::string> host;
    if (const auto value = attribute(network, "host")) {
        host = strip_invisible_characters(*value, kNetworkHostLimit);
    }
    auto existing =
        sql::query_integer(store, kLiveNetworkId, bouncer_id, std::string_view(network.netid));
    if (!existing) {
        return fail(std::move(existing).error());
    }
    // Handled before the limit is checked, so known networks can still be updated when the bouncer
    // is full.
    if (*existing) {
        return update_network(store, **existing, network, host);
    }
    auto count = sql::query_integer(
        store, "SELECT count(*) FROM servers WHERE parent_id=?1 AND removed=0", bouncer_id);
    if (!count) {
        return fail(std::move(count).error());
    }
    // A new network above the limit is skipped with success, so one long report does not fail as a
    // whole.
    if (count->value_or(0) >= kMaxLiveNetworksPerBouncer) {
        return {};
    }
    // The new id is one above the highest in both tables, so ids recorded as removed are not given
    // out again: with 4 the highest in servers and 7 in removed_servers the row gets 8, and with
    // both empty it gets 1.
    return sql::execute_bound(
        store,
        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, parent_id, netid) "
        "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM (SELECT id FROM servers UNION ALL SELECT "
        "id FROM removed_servers)), ?1, ?2, ?3, ?4, ?5, 1, ?6, ?7)",
        std::string_view(network_name(network)), std::string_view(host.value_or(std::string())),
        bouncer->column_int64(0), std::string_view(bouncer->column_text(1)),
        bouncer->column_int64(2), bouncer_id, std::string_view(network.netid));
}

// Treats the report as the complete list. With 1 and 2 stored and 2 and 3 reported, 2 is updated,
// 3 is inserted and 1 is archived; an empty report archives every live network of the bouncer.
Result<void, ProfileError> sync_bouncer_networks(ProfileStore& store, std::int64_t bouncer_id,
                                                 std::span<const BouncerNetwork> networks) {
    // Immediate takes the write lock at the start, so no other connection can change the rows
    // between the reads and the writes that rest on them.
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto exists = sql::query_exists(store, kLiveBouncerExists, bouncer_id);
    if (!exists) {
        return fail(std::move(exists).error());
    }
    // A report can arrive after its bouncer was removed. That counts as success with nothing
    // changed, whereas the upsert alone would return an error.
    if (!*exists) {
        return transaction->commit();
    }
    // Read before the upserts, so the archiving pass looks only at rows that were there before
    // this report.
    auto stored = live_networks(store, bouncer_id);
    if (!stored) {
        return fail(std::move(stored).error());
    }
    std::set<std::string, std::less<>> listed;
    for (const BouncerNetwork& network : networks) {
        if (auto upserted = upsert_bouncer_network(store, bouncer_id, network); !upserted) {
            return upserted;
        }
        listed.insert(network.netid);
    }
    for (const LiveNetwork& network : *stored) {
        if (listed.contains(network.netid)) {
            continue;
        }
        if (auto archived = archive_network(store, network.id); !archived) {
            return archived;
        }
    }
    return transaction->commit();
}

// For a report about one network: the others are left as they are, and a bouncer that is gone is
// ignored.
Result<void, ProfileError> upsert_bouncer_network_in_transaction(ProfileStore& store,
                                                                 std::int64_t bouncer_id,
                                                                 const BouncerNetwork& network) {
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto exists = sql::query_exists(store, kLiveBouncerExists, bouncer_id);
    if (!exists) {
        return fail(std::move(exists).error());
    }
    if (*exists) {
        if (auto upserted = upsert_bouncer_network(store, bouncer_id, network); !upserted) {
            return upserted;
        }
    }
    return transaction->commit();
}

Result<void, ProfileError> remove_bouncer_network(ProfileStore& store, std::int64_t bouncer_id,
                                                  std::string_view netid) {
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto network = sql::query_integer(store, kLiveNetworkId, bouncer_id, netid);
    if (!network) {
        return fail(std::move(network).error());
    }
    // An unknown or already archived netid is no error, so repeating a removal does no harm.
    if (*network) {
        if (auto archived = archive_network(store, **network); !archived) {
            return archived;
        }
    }
    return transaction->commit();
}

// A single statement, so it needs no transaction. The condition on parent_id keeps top-level
// servers out of reach even if their id is passed.
Result<void, ProfileError> set_network_autoconnect(ProfileStore& store, std::int64_t network_id,
                                                   bool autoconnect) {
    auto updated = sql::execute_bound(
        store,
        "UPDATE servers SET autoconnect=?2 WHERE id=?1 AND removed=0 AND parent_id IS NOT NULL",
        network_id, std::int64_t{autoconnect ? 1 : 0});
    if (!updated) {
        return updated;
    }
    // SQLite counts the rows matched, not the values altered, so setting the same value again
    // still succeeds; zero means that no live network has this id.
    if (store.changes() == 0) {
        return fail(ProfileError::invalid(std::string(kNetworkNotFound)));
    }
    return {};
}

}  // namespace vorn
