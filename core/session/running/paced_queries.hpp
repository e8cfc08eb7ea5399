// The paced queue of automatic queries: the WHO and MODE queries that follow
// our own joins and the periodic WHO refresh of joined channels. They go out
// at most one per period, so many channels never flood the server; a join's
// WHO goes ahead of every waiting MODE query, and the WHOs of several joins
// keep the order of the joins.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/irc/casemap.hpp"
#include "core/irc/name_collections.hpp"
#include "core/irc/paced_query.hpp"
#include "core/runtime/waker.hpp"

namespace vorn {

// Channels of more members than this are never refreshed by the timer.
inline constexpr std::size_t kWhoRefreshMemberLimit = 500;

struct PacedQueries {
    PacedQueue queue;
    SteadyClock::time_point next_send;         // a paced line may go at or after this
    SteadyClock::time_point next_who_refresh;  // when the WHO refresh runs next
    std::set<std::string> refresh_pending;     // folded names of refreshed channels
};

// "{command} {argument}\r\n".
std::string paced_line(const PacedQuery& query);

// After our own JOIN of `channel` was confirmed: gives the WHO line to write
// at once when nothing is waiting ahead of it and the pace allows (the pace
// is then taken), otherwise queues the WHO ahead of the MODE queries; the
// MODE query is queued last either way.
std::optional<std::string> queue_join_queries(PacedQueries& paced, std::string_view channel,
                                              SteadyClock::time_point now,
                                              SteadyClock::duration period);

// After we left `channel`: drops its queued queries and its pending refresh.
void forget_channel(PacedQueries& paced, Casemapping mapping, std::string_view channel);

// The WHO refresh timer: queues a WHO for every joined channel (folded name
// to name) of at most kWhoRefreshMemberLimit members (`channel_members` by
// folded name; a channel without an entry is refreshed) unless one is waiting.
void queue_who_refresh(PacedQueries& paced, Casemapping mapping,
                       const std::unordered_map<std::string, std::string>& joined_channels,
                       const NestedNameTable& channel_members, SteadyClock::time_point now,
                       SteadyClock::duration interval);

// The next queued line, if any; the caller writes it and then paces.
std::optional<std::string> take_paced_line(PacedQueries& paced);

}  // namespace vorn
