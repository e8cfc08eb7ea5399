// The blocking tasks that keep saved secrets in step with the saved servers:
// adding a server (whose id may still have secrets filed under it from a
// profile that was deleted), clearing the secrets of removed servers, and
// clearing those of the server seeded into a new profile.
//
// Each holds the credential lock from its first step to its last, takes the
// database lock only around single store calls, and never calls the
// credential store while holding the database lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/shell/tasks/secret_task_context.hpp"
#include "core/base/result.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_details.hpp"

namespace vorn {

// Inserts the server, erases whatever secrets the store holds under its new
// id, then saves its details. The new id, or the sentence to show. When only
// the details fail, the server stays inserted without them.
Result<std::int64_t, Error> blocking_add_server(const SecretTaskContext& context,
                                                const NewServer& server,
                                                const ServerDetails& details);

// Erases all four secrets of each removed server, in order, and marks each
// server whose four erasures all succeeded as cleaned. The number of ids not
// cleaned (0: all done); it never fails as a whole.
std::size_t blocking_clean_removed_credentials(const SecretTaskContext& context,
                                               const std::vector<std::int64_t>& server_ids);

// At start-up, when the open created a new profile and seeded its default
// server: erases any secrets left under that id. Failures are ignored, as
// when a server is added.
void blocking_erase_seeded_server_credentials(const SecretTaskContext& context,
                                              std::int64_t server_id);

}  // namespace vorn
