// The IRCv3 batches a session reads while they are open: multiline messages
// joined back into one, the history a server plays back, the list of
// conversations that have history and a bouncer's network list. Each step
// here only reads a line and changes the tables; what the session then emits
// or asks for is the business of the batch handlers and the history
// catch-up. Every table is bounded, so a server cannot make the session
// collect unbounded text or lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/message.hpp"
#include "core/irc/session_event.hpp"
#include "core/irc/session_lines.hpp"

namespace vorn {

inline constexpr std::size_t kMaxOpenMultilineBatches = 8;
inline constexpr std::size_t kMaxMultilineBytes = 65535;
inline constexpr std::size_t kMaxNestedHistoryBatches = 100;
inline constexpr std::size_t kMaxHistoryTargets = 1000;
// One network more than is ever reported tells a full list from a longer one.
inline constexpr std::size_t kMaxReportedNetworks = 1000;
inline constexpr std::size_t kMaxCollectedNetworks = kMaxReportedNetworks + 1;

struct IncomingMultiline {
    Message opening;   // the whole BATCH line that opened it
    std::string text;  // the lines collected so far, joined
    std::uint32_t count = 0;
    bool too_long = false;  // the text reached its bound: later lines are dropped
    bool any_notice = false;
};

// A batch of history the server plays back for one conversation.
struct HistoryBatch {
    std::string target;  // as the batch names it
    std::uint32_t count = 0;
    std::optional<std::int64_t> latest;  // newest server time seen
    std::optional<std::string> last_msgid;

    bool operator==(const HistoryBatch&) const = default;
};

template <class Entry>
struct CollectingBatch {
    std::string reference;
    std::vector<Entry> entries;
};

struct BatchTables {
    std::map<std::string, IncomingMultiline> multiline;
    std::map<std::string, HistoryBatch> history;
    // A batch nested inside a history batch -> the history batch's reference.
    std::map<std::string, std::string> history_refs;
    std::optional<CollectingBatch<HistoryTarget>> targets;
    std::optional<CollectingBatch<BouncerNetwork>> networks;
};

// A BATCH line read: "+ref" opens, "-ref" closes.
struct BatchLine {
    bool opening = false;
    std::string_view reference;   // without its "+" or "-"
    std::string_view type;        // empty on a closing line
    std::size_t first_param = 2;  // index of the batch's own parameters in the line
};

// None for a line that is not BATCH or names no "+ref" or "-ref".
std::optional<BatchLine> read_batch_line(const Message& message);

// What the multiline step did with a line.
struct MultilineStep {
    bool consumed = false;
    // The batch just closed, as one PRIVMSG or NOTICE that takes the place of
    // the closing line.
    std::optional<Message> joined;
};

// Collects the lines of open multiline batches, opens and closes them.
// `batch` is the line's batch tag.
MultilineStep collect_multiline(BatchTables& tables, const Message& message,
                                const std::optional<std::string>& batch);

// Collects a line of the open targets or network batch; true when the line
// belongs to one and goes no further.
bool collect_listing(BatchTables& tables, const Message& message,
                     const std::optional<std::string>& batch);

// What the session knows that history membership needs.
struct HistoryLineFacts {
    std::optional<std::int64_t> server_time;
    std::optional<std::string> msgid;
    std::string_view own_nickname;
    Casemapping casemapping = kDefaultCasemapping;
};

struct HistoryStep {
    bool in_history = false;
    bool consumed = false;
    // Private history written to another of our nicknames comes as if
    // written to us now.
    std::optional<std::string> target;
};

// Follows the membership of a line in an open history batch: nested batches,
// the batch's count, newest time and last msgid, and which lines go on.
HistoryStep follow_history(BatchTables& tables, const Message& message,
                           const std::optional<std::string>& batch, const HistoryLineFacts& facts);

// Opens a history, targets or network batch for a BATCH line that reached
// the dispatch; other types are left to their lines.
void open_batch(BatchTables& tables, const Message& message, const BatchLine& line,
                bool bouncer_mode);

struct ClosedNetworks {
    std::vector<BouncerNetwork> networks;
};
struct ClosedTargets {
    std::vector<HistoryTarget> targets;
};
using ClosedBatch = std::variant<std::monostate, ClosedNetworks, ClosedTargets, HistoryBatch>;

// Closes the batch of `reference` and hands over what it collected.
ClosedBatch close_batch(BatchTables& tables, std::string_view reference);

}  // namespace vorn
