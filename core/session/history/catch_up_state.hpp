// What a session remembers of its chat-history catch-up, and the request
// lines each step writes. The private conversations the server lists are
// asked for one at a time from a queue; channels are asked for at every own
// join; a conversation whose playback came back full is paged on with
// follow-up requests, at most ten requests in all. Only the session task
// touches it; a new session attempt starts empty.
//
// Every name written into a request must be one word that does not begin
// with ":", or it would change what the line asks: no request is written for
// any other, and that conversation's catch-up ends there.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/profile/history/message_history.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "core/session/history/batch_tables.hpp"

namespace vorn {

// TARGETS asks about the conversations of the last 30 days.
inline constexpr std::int64_t kTargetsWindowMs = 30LL * 24 * 60 * 60 * 1000;
// The first request of a conversation and at most nine follow-ups.
inline constexpr std::uint8_t kMaxHistoryRequests = 10;

// A history request in flight.
struct HistoryRequest {
    std::uint8_t made = 0;
    bool after = false;  // asked for lines after a time, so a full page may go on
    // The msgid that ended the previous page: a page that ends on it again
    // brought nothing new, so paging on could only repeat it.
    std::optional<std::string> last_msgid;
    // The newest time of the previous page when the follow-up asked from one
    // millisecond before it. A page that still ends in that millisecond holds
    // more of its lines than one page takes, and asking from the same place
    // would bring the same page again: the next request starts after it.
    std::optional<std::int64_t> stepped_back_from;

    bool operator==(const HistoryRequest&) const = default;
};

struct CatchUpState {
    bool targets_requested = false;
    bool networks_listed = false;
    std::deque<CatchUpTarget> queue;
    std::optional<std::string> pending;              // folded target of the queued request out
    std::map<std::string, HistoryRequest> requests;  // by folded buffer
};

// What the requests need to know of the session.
struct CatchUpSettings {
    Casemapping casemapping = kDefaultCasemapping;
    std::uint32_t limit = 100;  // messages per request
    bool msgref_msgid = false;
};

// "CHATHISTORY TARGETS timestamp={now - 30 days} timestamp={now} {limit}\r\n".
std::string targets_request(std::int64_t now_ms, std::uint32_t limit);

// Appends the targets to ask for, then sends the next one unless a request
// is already out. Gives the line to write, if any.
std::optional<std::string> queue_catch_up(CatchUpState& state, std::vector<CatchUpTarget> targets,
                                          const CatchUpSettings& settings);

// The request for a channel just joined, from what the profile answered.
std::optional<std::string> channel_history_request(CatchUpState& state, std::string_view channel,
                                                   const CatchUp& answer,
                                                   const CatchUpSettings& settings);

// The end of a history batch: a follow-up for a full page of lines after a
// time, else the next queued request once the conversation that was out is
// done.
std::optional<std::string> history_batch_ended(CatchUpState& state, const HistoryBatch& batch,
                                               const CatchUpSettings& settings);

// The server refused a history request: the queued one that was out is
// given up and the next goes out.
std::optional<std::string> history_request_failed(CatchUpState& state,
                                                  const CatchUpSettings& settings);

}  // namespace vorn
