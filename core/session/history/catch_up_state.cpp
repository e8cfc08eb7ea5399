#include "core/session/history/catch_up_state.hpp"

#include "core/irc/names.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/session_lines.hpp"

namespace vorn {
namespace {

// Sends the first queued target whose name fits a request.
std::optional<std::string> send_next_queued(CatchUpState& state, const CatchUpSettings& settings) {
    while (!state.queue.empty()) {
        CatchUpTarget next = std::move(state.queue.front());
        state.queue.pop_front();
        auto line = chathistory_request(next.target, next.time_ms, settings.limit);
        if (!line) {
            continue;
        }
        std::string key = casefold(next.target, settings.casemapping);
        state.requests.insert_or_assign(
            key, HistoryRequest{1, next.time_ms.has_value(), std::nullopt, std::nullopt});
        state.pending = std::move(key);
        return line;
    }
    return std::nullopt;
}

// A follow-up request and whether it starts one millisecond before the
// newest time of the page it follows.
struct FollowUp {
    std::string line;
    bool stepped_back = false;
};

// "CHATHISTORY AFTER {target} {reference} {limit}\r\n" after the newest line
// of the batch: its msgid where the server takes one, else its time. AFTER a
// time leaves out that very millisecond, which may still hold lines that did
// not fit on the page; when the lines carry msgids, the request starts one
// millisecond earlier instead and the per-conversation msgid dedupe drops
// the lines that come again. Once that brought a page that ended in the same
// millisecond again (`past_millisecond`), the request starts after it: the
// lines of that millisecond beyond one page cannot be reached by time, and
// the lines after it still can.
std::optional<FollowUp> follow_up_request(const HistoryBatch& batch,
                                          const CatchUpSettings& settings, bool past_millisecond) {
    if (!is_middle_word(batch.target) || !batch.latest) {
        return std::nullopt;
    }
    FollowUp follow_up{"CHATHISTORY AFTER " + batch.target};
    if (settings.msgref_msgid && batch.last_msgid && is_middle_word(*batch.last_msgid)) {
        follow_up.line += " msgid=" + *batch.last_msgid;
    } else {
        follow_up.stepped_back = batch.last_msgid && !past_millisecond;
        const std::int64_t from = follow_up.stepped_back ? *batch.latest - 1 : *batch.latest;
        follow_up.line += " timestamp=" + format_server_time(from);
    }
    follow_up.line += ' ' + std::to_string(settings.limit) + "\r\n";
    return follow_up;
}

// A page that ends on the same msgid as the one before repeated it.
bool brought_nothing_new(const HistoryRequest& request, const HistoryBatch& batch) {
    return batch.last_msgid && request.last_msgid == batch.last_msgid;
}

}  // namespace

std::string targets_request(std::int64_t now_ms, std::uint32_t limit) {
    return "CHATHISTORY TARGETS timestamp=" + format_server_time(now_ms - kTargetsWindowMs) +
           " timestamp=" + format_server_time(now_ms) + ' ' + std::to_string(limit) + "\r\n";
}

std::optional<std::string> queue_catch_up(CatchUpState& state, std::vector<CatchUpTarget> targets,
                                          const CatchUpSettings& settings) {
    for (auto& target : targets) {
        state.queue.push_back(std::move(target));
    }
    if (state.pending) {
        return std::nullopt;
    }
    return send_next_queued(state, settings);
}

std::optional<std::string> channel_history_request(CatchUpState& state, std::string_view channel,
                                                   const CatchUp& answer,
                                                   const CatchUpSettings& settings) {
    if (answer.kind == CatchUp::Kind::SavingOff) {
        return std::nullopt;
    }
    const bool after = answer.kind == CatchUp::Kind::Time;
    auto line = chathistory_request(channel, after ? std::optional(answer.time_ms) : std::nullopt,
                                    settings.limit);
    if (line) {
        state.requests.insert_or_assign(casefold(channel, settings.casemapping),
                                        HistoryRequest{1, after, std::nullopt, std::nullopt});
    }
    return line;
}

std::optional<std::string> history_batch_ended(CatchUpState& state, const HistoryBatch& batch,
                                               const CatchUpSettings& settings) {
    const std::string key = casefold(batch.target, settings.casemapping);
    const auto request = state.requests.find(key);
    if (request != state.requests.end() && request->second.after && batch.count >= settings.limit &&
        request->second.made < kMaxHistoryRequests) {
        HistoryRequest& paging = request->second;
        const bool stuck_in_millisecond =
            paging.stepped_back_from && paging.stepped_back_from == batch.latest;
        if (stuck_in_millisecond || !brought_nothing_new(paging, batch)) {
            if (auto follow_up = follow_up_request(batch, settings, stuck_in_millisecond)) {
                ++paging.made;
                paging.last_msgid = batch.last_msgid;
                paging.stepped_back_from =
                    follow_up->stepped_back ? batch.latest : std::optional<std::int64_t>();
                return std::move(follow_up->line);
            }
        }
    }
    if (request != state.requests.end()) {
        state.requests.erase(request);
    }
    if (state.pending != key) {
        return std::nullopt;
    }
    state.pending.reset();
    return send_next_queued(state, settings);
}

std::optional<std::string> history_request_failed(CatchUpState& state,
                                                  const CatchUpSettings& settings) {
    if (!state.pending) {
        return std::nullopt;
    }
    state.requests.erase(*state.pending);
    state.pending.reset();
    return send_next_queued(state, settings);
}

}  // namespace vorn
