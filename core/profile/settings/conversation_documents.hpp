// The two settings documents about a server's conversations: which ones the
// user closed, and how names that are stored folded are spelt for display.
//
// Both are maps keyed by server id, written with ids in ascending order and
// their texts in byte order, so the same state always gives the same text. A
// document that does not read, whatever the reason (a value that is not
// UTF-8 text, a blob, text that is not such a document), counts as empty: the
// next save then replaces it with the current state alone instead of blocking
// every later change.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// Server id to the folded names of its closed conversations. A server has an
// entry only while its set is not empty.
using ClosedBuffers = std::map<std::int64_t, std::set<std::string>>;
// Server id to folded name to the spelling to show.
using BufferNames = std::map<std::int64_t, std::map<std::string, std::string>>;

Result<ClosedBuffers, ProfileError> load_closed_buffers(ProfileStore& store);
Result<void, ProfileError> save_closed_buffers(ProfileStore& store, const ClosedBuffers& closed);

Result<BufferNames, ProfileError> load_buffer_names(ProfileStore& store);
Result<void, ProfileError> save_buffer_names(ProfileStore& store, const BufferNames& names);

}  // namespace vorn
