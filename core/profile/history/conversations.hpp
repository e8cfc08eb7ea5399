// A server's conversations as the profile knows them: by their saved lines
// and drafts, under the name folded with the server's casemapping.
//
// A conversation exists while it has a line or a draft. The user may close
// one (it leaves the list until a new line arrives or it is opened again),
// and the list shows the spelling last seen for a name stored folded.
// Callers hold the profile database lock, which keeps each load and save of
// a document together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// The name under the server's casemapping (rfc1459 for an unknown server).
Result<std::string, ProfileError> fold_buffer(ProfileStore& store, std::int64_t server_id,
                                              std::string_view buffer);

// True while the conversation has a saved line or a draft.
Result<bool, ProfileError> buffer_exists(ProfileStore& store, std::int64_t server_id,
                                         std::string_view buffer);

// The server's open conversations in the byte order of their folded names,
// each shown with its remembered spelling where there is one.
Result<std::vector<std::string>, ProfileError> list_buffer_names(ProfileStore& store,
                                                                 std::int64_t server_id);

// The folded names of the server's closed conversations, in stored order.
Result<std::vector<std::string>, ProfileError> closed_buffer_set(ProfileStore& store,
                                                                 std::int64_t server_id);

// Closes or opens a conversation. Closing one that does not exist records
// nothing; the document is written only when it changes.
Result<void, ProfileError> set_buffer_closed_flag(ProfileStore& store, std::int64_t server_id,
                                                  std::string_view buffer, bool closed);

// Opens the conversation after a new line was stored; a failure only leaves
// it closed, so it is not reported.
void reopen_buffer(ProfileStore& store, std::int64_t server_id, std::string_view buffer);
// The same for a name the caller has folded already; true when the
// conversation is now open, so a caller storing several lines can skip the
// next ones.
bool reopen_folded_buffer(ProfileStore& store, std::int64_t server_id, const std::string& folded);

// Remembers how a name was spelt when it differs from its folded form; a
// failure only costs the spelling, so it is not reported.
void remember_buffer_name(ProfileStore& store, std::int64_t server_id, std::string_view buffer);
// The same for a spelling whose folded form the caller holds already; true
// when the profile now holds what this spelling asks, so that asking again
// would change nothing.
bool remember_buffer_spelling(ProfileStore& store, std::int64_t server_id,
                              const std::string& folded, std::string_view spelling);

}  // namespace vorn
