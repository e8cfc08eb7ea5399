// Adding a top-level server, removing one with its bouncer networks, and
// deleting the saved secrets that a removal could not delete at the time.
//
// A removal takes the servers out of the profile and out of `Sessions` in
// one step, stops their connections, and only then deletes their secrets in
// the credential store; every removed id keeps a secrets-pending mark in the
// profile until that deletion succeeded, so a store that refused is retried
// later instead of leaving secrets behind unnoticed.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <vector>

#include "app/forms/reply_records.hpp"
#include "app/shell/credentials/credential_store.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_details.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

// The new server's id. The details are checked first, so an invalid
// document is reported even when the server's fields are invalid too.
asio::awaitable<Result<std::int64_t>> add_server(NewServer server, ServerDetails details,
                                                 const Profile& profile, Runtime& runtime);

// Without `keep_history` the server, its networks and their history are
// deleted; with it they are archived.
asio::awaitable<Result<ServerRemoved>> remove_server(std::int64_t id, bool keep_history,
                                                     bool confirmed, const Profile& profile,
                                                     Sessions& sessions, Runtime& runtime);

// How many removed servers still have secrets pending after this attempt.
asio::awaitable<Result<std::uint64_t>> retry_credential_cleanup(const Profile& profile,
                                                                Runtime& runtime);

// Erases the secrets of each id on the blocking pool and clears the pending
// mark of each id that was fully erased; how many were not.
asio::awaitable<Result<std::uint64_t>> delete_saved_credentials(
    std::vector<std::int64_t> ids, const Profile& profile, Runtime& runtime,
    CredentialStore& store = system_credential_store());

// The ids of the bouncer networks of server `id`, in the list's order.
std::vector<std::int64_t> network_ids_of_server(const std::vector<SavedServer>& servers,
                                                std::int64_t id);

}  // namespace vorn
