// The blocking tasks of the commands that act on a live server: storing a
// line the user sent, and searching the server's channel list (a search of
// up to 100,000 channels is too long for a worker thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/state/channel_list_cache.hpp"

namespace vorn {

// The new row's id, none when nothing was stored (history off, outside the
// retention period, already stored), or a failure: the sentence of a broken
// lock or of the store. The sending command only reports that storing failed.
Result<std::optional<std::int64_t>, Error> blocking_store_sent_message(
    const ProfileHandle& database, std::int64_t server_id, const std::string& buffer,
    const std::string& sender, const std::string& text,
    const WallClock& clock = system_wall_clock());

// The cache's status with the best matches of `query`, under the cache's lock.
ChannelListStatus blocking_search_channel_list(const std::shared_ptr<ChannelListCache>& cache,
                                               const std::string& query);

}  // namespace vorn
