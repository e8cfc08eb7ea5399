/*
 * Orders the automatic WHO and MODE queries in one queue and hands them out as finished lines.
 * Joins and the refresh timer fill it, leaving a channel empties its entries, and the caller takes
 * lines from the front.
 */
#include "core/session/running/paced_queries.hpp"

#include <algorithm>

#include "core/irc/session_lines.hpp"

namespace vorn {

std::string paced_line(const PacedQuery& query) {
    std::string line(to_text(query.kind));
    line += ' ';
    line += query.target;
    line += "\r\n";
    return line;
}

std::optional<std::string> queue_join_queries(PacedQueries& paced, std::string_view channel,
                                              SteadyClock::time_point now,
                                              SteadyClock::duration period) {
    // Without a waiting MODE the WHO goes to the end. For example, WHO a, MODE a becomes WHO a,
    // WHO c, MODE a, MODE c after joining c.
    const std::size_t first_mode = position_of_mode(paced.queue).value_or(paced.queue.size());
    std::optional<std::string> at_once;
    // Zero means the queue is empty or starts with a MODE, so no WHO is overtaken.
    if (first_mode == 0 && now >= paced.next_send) {
        at_once = paced_line({PacedQueryKind::Who, std::string(channel)});
        paced.next_send = now + period;
    } else {
        paced.queue.insert(paced.queue.begin() + static_cast<std::ptrdiff_t>(first_mode),
                           PacedQuery{PacedQueryKind::Who, std::string(channel)});
    }
    paced.queue.push_back({PacedQueryKind::Mode, std::string(channel)});
    return at_once;
}

void forget_channel(PacedQueries& paced, Casemapping mapping, std::string_view channel) {
    const std::string folded = casefold(channel, mapping);
    paced.refresh_pending.erase(folded);
    // Both sides are folded, as the queue keeps names in their original spelling.
    std::erase_if(paced.queue, [&](const PacedQuery& query) {
        return casefold(query.target, mapping) == folded;
    });
}

void queue_who_refresh(PacedQueries& paced, Casemapping mapping,
                       const std::unordered_map<std::string, std::string>& joined_channels,
                       const NestedNameTable& channel_members, SteadyClock::time_point now,
                       SteadyClock::duration interval) {
    paced.next_who_refresh = now + interval;
    for (const auto& [folded, name] : joined_channels) {
        const auto members = channel_members.find(folded);
        // Exactly 500 members are still refreshed; 501 are not.
        if (members != channel_members.end() && members->second.size() > kWhoRefreshMemberLimit) {
            continue;
        }
        // Keeps refreshes from piling up when the queue drains slower than the timer fires.
        const bool waiting = std::any_of(
            paced.queue.begin(), paced.queue.end(),
            [&](const PacedQuery& query) { return is_queued_who_for(query, mapping, folded); });
        if (waiting) {
            continue;
        }
        paced.queue.push_back({PacedQueryKind::Who, name});
        paced.refresh_pending.insert(folded);
    }
}

std::optional<std::string> take_paced_line(PacedQueries& paced) {
    if (paced.queue.empty()) {
        return std::nullopt;
    }
    // The line is built before pop_front() destroys the query. `next_send` is left to the caller.
    std::string line = paced_line(paced.queue.front());
    paced.queue.pop_front();
    return line;
}

}  // namespace vorn
