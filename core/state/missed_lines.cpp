// Keeping what a subscriber missed (see missed_lines.hpp).
#include "core/state/missed_lines.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn {
namespace {

// The server's own conversation, whose lines mark it unread like any other.
constexpr std::string_view kServerBuffer = "*";
constexpr std::string_view kSystemSender = "*";

// A private line belongs to its sender's conversation; any other, a channel's
// line or the user's own to someone, to its target. System lines name their
// conversation as the target.
std::string buffer_of(const MessageEvent& message, const LineRoles& roles) {
    const bool system = message.sender.empty() || message.sender == kSystemSender;
    return roles.direct && !system ? message.sender : message.target;
}

// What the reader does with a line it is handed: the server's conversation
// is marked by any line, another only by someone else's line that is not a
// system line; such a line to the user alone or mentioning them marks it
// mentioned and, unless played back, notifies.
bool marks(const MissedLine& line) {
    return line.buffer == kServerBuffer || (!line.own && line.sender != kSystemSender);
}

bool mentions_user(const MissedLine& line) {
    return marks(line) && line.buffer != kServerBuffer && (line.direct || line.mentioned);
}

// Only these are worth a room of their own: a line that would not notify
// loses nothing but its text when given up, and saved history has that.
bool notifies(const MissedLine& line) {
    return mentions_user(line) && !line.replayed;
}

// Where the conversation's saved lines that the log does not carry begin:
// the lowest id, whatever order they were given up in.
void lower_start(MissedBuffer& listed, std::optional<std::int64_t> stored_id, bool storage_failed) {
    if (!stored_id || storage_failed) {
        return;
    }
    listed.start = listed.start ? std::min(*listed.start, *stored_id) : *stored_id;
}

}  // namespace

bool told_only_by_its_event(const SessionEvent& event) {
    return std::visit(
        [](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            return std::is_same_v<T, ReadMarkerEvent> || std::is_same_v<T, RedactedEvent> ||
                   std::is_same_v<T, NicknameFailedEvent> || std::is_same_v<T, JoinFailedEvent> ||
                   std::is_same_v<T, PartFailedEvent> || std::is_same_v<T, LeftEvent> ||
                   std::is_same_v<T, KickedEvent> || std::is_same_v<T, ServerErrorEvent> ||
                   std::is_same_v<T, JoinedEvent>;
        },
        event.payload);
}

void MissedLog::note(const EventEnvelope& envelope, Casemapping mapping) {
    if (envelope.revision <= m_last_revision) {
        return;
    }
    m_last_revision = envelope.revision;
    const auto& payload = envelope.stored.event.payload;
    if (const auto* message = std::get_if<MessageEvent>(&payload)) {
        note_line(envelope, *message, mapping);
        return;
    }
    if (!told_only_by_its_event(envelope.stored.event)) {
        return;
    }
    if (const auto* marker = std::get_if<ReadMarkerEvent>(&payload)) {
        note_read_marker(*marker, envelope.revision, mapping);
    }
    if (m_events.size() == kMissedEventsKept) {
        m_events.pop_front();
    }
    m_events.push_back(envelope);
}

void MissedLog::note_line(const EventEnvelope& envelope, const MessageEvent& message,
                          Casemapping mapping) {
    std::string buffer = buffer_of(message, envelope.roles);
    // A channel's system line (a join, a quit, a mode) marks nothing, and its
    // text comes back with saved history: its conversation's name is enough.
    // A netsplit of thousands then takes one entry.
    const StoredEvent& stored = envelope.stored;
    if (message.sender == kSystemSender && buffer != kServerBuffer) {
        if (const Conversation* entry = conversation(buffer, mapping, true)) {
            lower_start(m_buffers[*entry->listed], stored.stored_id, stored.storage_failed);
        }
        return;
    }
    MissedLine line{envelope.revision,     stored.stored_id, stored.storage_failed,
                    std::move(buffer),     message.sender,   message.text,
                    message.time,          message.msgid,    envelope.roles.own,
                    envelope.roles.direct, stored.mentioned, stored.monitored,
                    message.replayed};
    if (notifies(line)) {
        keep(m_notable, kMissedNotableKept, std::move(line), mapping);
    } else {
        keep(m_plain, kMissedLinesKept, std::move(line), mapping);
    }
}

void MissedLog::keep(std::deque<MissedLine>& kept, std::size_t bound, MissedLine line,
                     Casemapping mapping) {
    if (kept.size() == bound) {
        give_up(kept.front(), mapping);
        kept.pop_front();
        ++m_dropped;
    }
    kept.push_back(std::move(line));
}

// Keeps what the reader would have done with the line, net of the read
// markers noted since.
void MissedLog::give_up(const MissedLine& line, Casemapping mapping) {
    if (notifies(line)) {
        ++m_unnotified;
    }
    Conversation* entry = conversation(line.buffer, mapping, true);
    if (entry == nullptr) {
        return;
    }
    lower_start(m_buffers[*entry->listed], line.stored_id, line.storage_failed);
    if (!marks(line)) {
        return;
    }
    const std::int64_t time = line.time.value_or(0);
    const bool read_since =
        entry->read_revision > line.revision && (!line.time || time <= entry->read_through);
    if (read_since) {
        return;
    }
    MissedBuffer& listed = m_buffers[*entry->listed];
    listed.unread = true;
    listed.mentioned = listed.mentioned || mentions_user(line);
    entry->marked_through = std::max(entry->marked_through, time);
}

// A read marker clears the marks of the lines it covers, as the reader would
// on receiving it: those already given up here, and older ones given up later.
void MissedLog::note_read_marker(const ReadMarkerEvent& marker, std::uint64_t revision,
                                 Casemapping mapping) {
    if (!marker.time) {
        return;
    }
    Conversation* entry = conversation(marker.target, mapping, false);
    if (entry == nullptr) {
        return;
    }
    entry->read_revision = revision;
    entry->read_through = std::max(entry->read_through, *marker.time);
    if (entry->listed && *marker.time >= entry->marked_through) {
        MissedBuffer& listed = m_buffers[*entry->listed];
        listed.unread = false;
        listed.mentioned = false;
        entry->marked_through = 0;
    }
}

MissedLog::Conversation* MissedLog::conversation(const std::string& buffer, Casemapping mapping,
                                                 bool list) {
    std::string folded = casefold(buffer, mapping);
    auto found = m_conversations.find(folded);
    if (found == m_conversations.end()) {
        if (m_conversations.size() == kMissedBuffersKept) {
            return nullptr;
        }
        found = m_conversations.emplace(std::move(folded), Conversation{}).first;
    }
    Conversation& entry = found->second;
    if (list && !entry.listed) {
        entry.listed = m_buffers.size();
        m_buffers.push_back(MissedBuffer{buffer});
    }
    return &entry;
}

MissedLines MissedLog::take() {
    MissedLines missed;
    missed.lines.reserve(m_plain.size() + m_notable.size());
    std::merge(std::make_move_iterator(m_plain.begin()), std::make_move_iterator(m_plain.end()),
               std::make_move_iterator(m_notable.begin()), std::make_move_iterator(m_notable.end()),
               std::back_inserter(missed.lines),
               [](const MissedLine& a, const MissedLine& b) { return a.revision < b.revision; });
    missed.events.assign(std::make_move_iterator(m_events.begin()),
                         std::make_move_iterator(m_events.end()));
    missed.buffers = std::move(m_buffers);
    missed.dropped = m_dropped;
    missed.unnotified = m_unnotified;
    *this = MissedLog{};
    return missed;
}

}  // namespace vorn
