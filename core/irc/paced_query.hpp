// The session's queue of automatic queries (WHO refreshes and channel MODE
// requests), written at a paced rate so the server never sees a burst.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace vorn {

enum class PacedQueryKind { Who, Mode };

// The command word the query is sent with.
constexpr std::string_view to_text(PacedQueryKind kind) {
    return kind == PacedQueryKind::Who ? "WHO" : "MODE";
}

struct PacedQuery {
    PacedQueryKind kind = PacedQueryKind::Who;
    std::string target;  // a channel name as spelled

    friend bool operator==(const PacedQuery&, const PacedQuery&) = default;
};

// In sending order; a WHO for a channel just joined may be put ahead of
// queued MODE queries.
using PacedQueue = std::deque<PacedQuery>;

}  // namespace vorn
