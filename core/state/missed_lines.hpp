// What a subscriber whose queue overflowed never received of the lines.
//
// An overflowed queue is emptied, and the events after it reach nobody until
// the reader subscribes again. The reader can reload saved lines, but not
// what the program knew of each line as it applied it: whose it was, whether
// it came to the user alone, mentioned them, was monitored or replayed. The
// core keeps that here from the overflow until the next subscription, which
// hands it over, so that a missed line can mark, list and notify exactly as
// it would have live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/state/event_envelope.hpp"

namespace vorn {

// The lines kept at most; beyond it the oldest are given up (see `dropped`).
// A line takes a few hundred bytes, so a server's log stays within a few MB.
inline constexpr std::size_t kMissedLinesKept = 10000;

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

struct MissedLines {
    std::vector<MissedLine> lines;  // oldest first
    // Conversations that got lines kept only as their name: the system lines
    // of channels (they mark nothing), and the lines given up beyond the bound.
    std::vector<std::string> buffers;
    std::uint64_t dropped = 0;  // lines given up beyond the bound, oldest first

    bool operator==(const MissedLines&) const = default;
};

class MissedLog {
public:
    // Notes the envelope if it is a line newer than any noted, under the
    // casemapping then in force.
    void note(const EventEnvelope& envelope, Casemapping mapping);
    MissedLines take();

private:
    void note_buffer(const std::string& buffer, Casemapping mapping);

    std::deque<MissedLine> m_lines;
    std::vector<std::string> m_buffers;
    std::vector<std::string> m_folded_buffers;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_last_revision = 0;
};

}  // namespace vorn
