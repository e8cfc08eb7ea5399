// Small readers and writers of IRC lines around the session's dispatch:
// parameters exactly as the server wrote them, PING answers, CHATHISTORY
// requests and the choice of private conversations to fetch, the target of
// an outgoing message, and questions about the paced query queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/irc/casemap.hpp"
#include "core/irc/paced_query.hpp"

namespace vorn {

// The parameters of a raw line as written: the tags, source and command are
// skipped, middle parameters are split at every single space (so doubled
// spaces give empty ones), and the text after the first " :" is the last.
std::vector<std::string> split_params(std::string_view line);

enum class PongError { InvalidToken };

// "invalid PING token": callers end the session with it as invalid data.
std::string_view to_text(PongError error);

// "PONG :{token}\r\n"; refused for a token holding NUL, CR or LF, or when the
// line would pass the 512 bytes of an IRC line.
Result<std::string, PongError> pong_line(std::string_view token);

// Messages asked for per history request: the server's CHATHISTORY value
// when it is 1 to 100, else 100 (also when it announced none).
constexpr std::uint32_t kDefaultHistoryLimit = 100;
std::uint32_t chathistory_limit(std::optional<std::string_view> announced);

// "CHATHISTORY LATEST {target} * {limit}\r\n" without a time, else
// "CHATHISTORY AFTER {target} timestamp={time} {limit}\r\n". None for a
// target that is not one word or begins with ":", which would change what
// the line asks.
std::optional<std::string> chathistory_request(std::string_view target,
                                               std::optional<std::int64_t> after,
                                               std::uint32_t limit);

// One answer of CHATHISTORY TARGETS.
struct HistoryTarget {
    std::string name;
    std::optional<std::int64_t> latest;  // server time of its latest message

    friend bool operator==(const HistoryTarget&, const HistoryTarget&) = default;
};

// Keeps, in order, the targets that are other people's nicknames: names
// that follow the nickname rule and do not fold to our own nickname.
std::vector<HistoryTarget> private_targets(std::vector<HistoryTarget> targets, Casemapping mapping,
                                           std::string_view own_nickname);

// True for a WHO query whose target folds to `folded_channel`.
bool is_queued_who_for(const PacedQuery& query, Casemapping mapping,
                       std::string_view folded_channel);

// The index of the first MODE query, or none.
std::optional<std::size_t> position_of_mode(const PacedQueue& queue);

// The target of a PRIVMSG or NOTICE in an outgoing line (tags may lead it);
// none for any other line.
std::optional<std::string> tagged_message_target(std::string_view line);

// The fold of a name as a new text, for code that keeps folded copies.
inline std::string casefold_str(std::string_view name, Casemapping mapping) {
    return casefold(name, mapping);
}

// Keeps the first `count` records and releases the rest.
template <class T>
void truncate_records(std::vector<T>& records, std::size_t count) {
    if (records.size() > count) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(count), records.end());
    }
}

}  // namespace vorn
