// Keeping the lines a subscriber missed (see missed_lines.hpp).
#include "core/state/missed_lines.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

namespace vorn {
namespace {

// The server's own conversation, whose lines mark it unread like any other.
constexpr std::string_view kServerBuffer = "*";

// A private line belongs to its sender's conversation; any other, a channel's
// line or the user's own to someone, to its target. System lines name their
// conversation as the target.
std::string buffer_of(const MessageEvent& message, const LineRoles& roles) {
    const bool system = message.sender.empty() || message.sender == "*";
    return roles.direct && !system ? message.sender : message.target;
}

}  // namespace

void MissedLog::note(const EventEnvelope& envelope, Casemapping mapping) {
    const auto* message = std::get_if<MessageEvent>(&envelope.stored.event.payload);
    if (message == nullptr || envelope.revision <= m_last_revision) {
        return;
    }
    m_last_revision = envelope.revision;
    std::string buffer = buffer_of(*message, envelope.roles);
    if (message->sender == "*" && buffer != kServerBuffer) {
        note_buffer(buffer, mapping);
        return;
    }
    if (m_lines.size() == kMissedLinesKept) {
        note_buffer(m_lines.front().buffer, mapping);
        m_lines.pop_front();
        ++m_dropped;
    }
    const StoredEvent& stored = envelope.stored;
    m_lines.push_back(MissedLine{envelope.revision, stored.stored_id, stored.storage_failed,
                                 std::move(buffer), message->sender, message->text, message->time,
                                 message->msgid, envelope.roles.own, envelope.roles.direct,
                                 stored.mentioned, stored.monitored, message->replayed});
}

void MissedLog::note_buffer(const std::string& buffer, Casemapping mapping) {
    std::string folded = casefold(buffer, mapping);
    if (std::find(m_folded_buffers.begin(), m_folded_buffers.end(), folded) !=
        m_folded_buffers.end()) {
        return;
    }
    m_folded_buffers.push_back(std::move(folded));
    m_buffers.push_back(buffer);
}

MissedLines MissedLog::take() {
    MissedLines missed;
    missed.lines.assign(std::make_move_iterator(m_lines.begin()),
                        std::make_move_iterator(m_lines.end()));
    missed.buffers = std::move(m_buffers);
    missed.dropped = m_dropped;
    *this = MissedLog{};
    return missed;
}

}  // namespace vorn
