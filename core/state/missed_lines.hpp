// What a subscriber never received: from a core's start until its first
// subscription, and from a queue's overflow until the next one.
//
// An overflowed queue is emptied, and the events after it reach nobody until
// the reader subscribes again; a reader that subscribes late never saw what
// came before. It can reload saved lines, but not what the program knew of
// each line as it applied it (whose it was, whether it came to the user
// alone, mentioned them, was monitored or replayed), nor the events that the
// reader acts on beyond what the state and saved history keep of them: read
// markers, redactions, the refusals and errors it tells the user of, and the
// user's own joins, which clear those errors and open the channel asked for.
// The core keeps those here, which the next subscription hands over, so that
// each marks, lists, notifies and is told exactly as it would have been live.
//
// Memory stays bounded whatever the burst: each kind is kept up to its own
// bound, the oldest given up first. The lines that would notify the user
// alone or of a mention have a bound of their own, so that no amount of
// ordinary chat, monitored or played back, can push them out. A given-up line
// shrinks to its conversation, the marks it would have set and, when it was
// saved, its stored id, from which the reader can bring it back; a line that
// would have notified is counted, so that the reader can say how many were
// not notified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/state/event_envelope.hpp"

namespace vorn {

// A line or event takes a few hundred bytes, so a server's log stays within
// a few MB even when every bound is reached.
// Lines that would not notify: kept whole up to this many. Monitored and
// played-back lines are among them; they feed a feed or mark a conversation,
// and saved history brings them back.
inline constexpr std::size_t kMissedLinesKept = 10000;
// Lines that would notify: someone else's, live, to the user alone or
// mentioning them.
inline constexpr std::size_t kMissedNotableKept = 10000;
// Events other than lines.
inline constexpr std::size_t kMissedEventsKept = 10000;
// Conversations named by given-up lines and system lines (a flood of private
// lines from distinct senders must not grow the log without end).
inline constexpr std::size_t kMissedBuffersKept = 10000;

struct MissedLine {
    std::uint64_t revision = 0;
    std::optional<std::int64_t> stored_id;
    bool storage_failed = false;
    std::string buffer;  // its conversation, as the core named it then
    std::string sender;
    std::string text;
    std::optional<std::int64_t> time;
    std::optional<std::string> msgid;
    bool own = false;
    bool direct = false;
    bool mentioned = false;
    bool monitored = false;
    bool replayed = false;

    bool operator==(const MissedLine&) const = default;
};

// A conversation whose lines were kept only as its name, with the marks those
// lines would have set, net of the read markers that came after them, and the
// smallest stored id among them, where its saved lines that the log does not
// carry begin (none when none of them was saved).
struct MissedBuffer {
    std::string buffer;
    bool unread = false;
    bool mentioned = false;
    std::optional<std::int64_t> start = std::nullopt;

    bool operator==(const MissedBuffer&) const = default;
};

struct MissedLines {
    std::vector<MissedLine> lines;      // oldest first
    std::vector<EventEnvelope> events;  // oldest first; revisions interleave with lines
    std::vector<MissedBuffer> buffers;  // in the order first named
    std::uint64_t dropped = 0;          // lines given up beyond the bounds
    std::uint64_t unnotified = 0;       // of those, the ones that would have notified

    bool operator==(const MissedLines&) const = default;
};

// Whether the reader acts on the event itself, beyond what a snapshot or
// saved history carries, so a reader that missed it must be handed it: an
// error is told, and the user's own join clears what was told before it.
bool told_only_by_its_event(const SessionEvent& event);

class MissedLog {
public:
    // Notes the envelope if it is newer than any noted, under the casemapping
    // then in force; events the reader can do without are passed over.
    void note(const EventEnvelope& envelope, Casemapping mapping);
    MissedLines take();

private:
    struct Conversation {
        std::optional<std::size_t> listed;  // index into m_buffers
        // The newest time of the given-up lines whose marks stand (0 when a
        // line came without one: any later read marker covers it).
        std::int64_t marked_through = 0;
        // The newest read marker noted, which covers older lines given up later.
        std::uint64_t read_revision = 0;
        std::int64_t read_through = 0;
    };

    void note_line(const EventEnvelope& envelope, const MessageEvent& message, Casemapping mapping);
    void note_read_marker(const ReadMarkerEvent& marker, std::uint64_t revision,
                          Casemapping mapping);
    void keep(std::deque<MissedLine>& kept, std::size_t bound, MissedLine line,
              Casemapping mapping);
    void give_up(const MissedLine& line, Casemapping mapping);
    // The conversation's entry, listed when `list`; none once the bound is reached.
    Conversation* conversation(const std::string& buffer, Casemapping mapping, bool list);

    std::deque<MissedLine> m_plain;
    std::deque<MissedLine> m_notable;
    std::deque<EventEnvelope> m_events;
    std::vector<MissedBuffer> m_buffers;
    std::unordered_map<std::string, Conversation> m_conversations;  // by folded name
    std::uint64_t m_dropped = 0;
    std::uint64_t m_unnotified = 0;
    std::uint64_t m_last_revision = 0;
};

}  // namespace vorn
