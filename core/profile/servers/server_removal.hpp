// Removing a saved server: archived with its history, or deleted outright,
// and deleting an archived server's history later.
//
// Either way its id, and the ids of its live networks, go into
// `removed_servers` in the same transaction, so the ids stay reserved and
// their secrets (a network may have its own, saved under its id) stay listed
// for deletion until the credential store has let go of them. A failure anywhere rolls the whole removal back.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// Removes a live top-level server and all its live networks. With
// `keep_history` they are archived; without it every row of theirs is purged.
Result<void, ProfileError> remove_saved_server(ProfileStore& store, std::int64_t server_id,
                                               bool keep_history, bool confirmed);

// Deletes an archived server or network with its history and its networks'.
Result<void, ProfileError> delete_server_history(ProfileStore& store, std::int64_t server_id,
                                                 bool confirmed);

// The deletion steps, inside the caller's transaction: every network of the
// server (live or archived), then the server itself.
Result<void, ProfileError> purge_server_tree(ProfileStore& store, std::int64_t server_id);

// Deletes one id's lines, drafts, ignore entries, conversation-document
// entries and row.
Result<void, ProfileError> purge_server_rows(ProfileStore& store, std::int64_t server_id);

}  // namespace vorn
