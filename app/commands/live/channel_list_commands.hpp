// The server's channel list as the interface browses it: asking for a fresh
// LIST when one is due, and searching the session's cached list.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"
#include "core/state/channel_list_cache.hpp"

namespace vorn {

inline constexpr std::string_view kChannelListUnavailable = "The channel list is unavailable.";

// Sends "LIST" when forced or when a refresh is due; otherwise nothing. A
// request mark whose line could not be sent is withdrawn.
asio::awaitable<Result<void>> request_channel_list(std::int64_t id, bool force, Sessions& sessions);

// The cache's status with the best matches of `query`. A server that is not
// running answers an idle, unconnected status, never an error.
asio::awaitable<Result<ChannelListStatus>> search_channel_list(std::int64_t id, std::string query,
                                                               Sessions& sessions,
                                                               Runtime& runtime);

}  // namespace vorn
