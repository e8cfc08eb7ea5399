// How the interface follows a running server: a snapshot with a subscription
// id, then a long poll that hands out the events published since, a batch at
// a time.
//
// `Views` owns each subscription's queue; the core only holds it weakly. A
// queue that overflows answers resync, one whose server's journal ended
// drains what it holds and then answers closed; either ends the entry.
// Lock order: `Sessions`, then `Views`, then one core or queue lock at a
// time. No lock is held while a poll waits.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/forms/session_event_json.hpp"
#include "app/forms/session_state_json.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"

namespace vorn {

// Envelopes each subscription can hold before it overflows.
inline constexpr std::size_t kSubscriptionCapacity = 1024;
// Envelopes one poll hands out at most.
inline constexpr std::size_t kEventsPerPoll = 256;

// A snapshot of the server's state and a new subscription to what follows
// it; none when the server is not running. Earlier subscriptions of the
// server end, and their pending polls answer closed.
Result<std::optional<ServerSubscription>> subscribe_server(std::int64_t server_id,
                                                           Sessions& sessions, Views& views);

// Waits until the subscription has events, overflowed or ended. An id that
// is not subscribed answers closed.
asio::awaitable<Result<NextEvents>> next_events(std::uint64_t subscription, Views& views);

// Ends the subscription; a pending poll on it answers closed.
Result<void> unsubscribe(std::uint64_t subscription, Views& views);

// Ends every subscription of the server; the caller holds `Views`.
void close_server_subscriptions(ViewTable& views, std::int64_t server_id);

}  // namespace vorn
