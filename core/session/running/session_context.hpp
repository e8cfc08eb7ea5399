// The running session: its links to the rest of the system (the event
// channel it publishes on, the request channel, the transport and its line
// reader, the shared records of the handle) and the state the run-up sets up
// and the handlers change. It lives on the session task for one attempt;
// dropping it closes the transport and the request channel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/channel_modes.hpp"
#include "core/irc/member_tables.hpp"
#include "core/irc/name_collections.hpp"
#include "core/irc/server_support.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/profile/servers/ignore_list.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "core/profile/tasks/session_callbacks.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/notifier.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/history/batch_tables.hpp"
#include "core/session/history/catch_up_state.hpp"
#include "core/session/running/keepalive.hpp"
#include "core/session/running/paced_queries.hpp"
#include "core/session/running/typing_memory.hpp"
#include "core/session/session_limits.hpp"
#include "core/session/session_request.hpp"
#include "core/state/channel_list_cache.hpp"

namespace vorn {

struct MultilineLimits {
    std::uint64_t max_bytes = 0;
    std::uint64_t max_lines = 0;
};

// The last typing notification received from a sender for a target, both
// folded.
using TypingKey = std::pair<std::string, std::string>;
struct TypingSeen {
    Typing state = Typing::Active;
    SteadyClock::time_point at;
};

// The automatic CTCP answers written in the current window.
struct CtcpWindow {
    SteadyClock::time_point start = SteadyClock::now();
    std::uint8_t count = 0;
};

// A folded channel name and a list mode letter.
using ModeListKey = std::pair<std::string, char32_t>;

// The open transport: the reader task owns the read side and hands lines
// over; the session writes on the stream itself. Closing it on the way out
// ends the reader.
class SessionTransport {
public:
    SessionTransport() = default;
    SessionTransport(std::shared_ptr<ByteStream> stream, LineReceiver lines)
        : m_stream(std::move(stream)), m_lines(std::move(lines)) {}
    SessionTransport(SessionTransport&&) noexcept = default;
    SessionTransport& operator=(SessionTransport&& other) noexcept {
        if (this != &other) {
            close();
            m_stream = std::move(other.m_stream);
            m_lines = std::move(other.m_lines);
        }
        return *this;
    }
    ~SessionTransport() { close(); }

    ByteStream& writer() { return *m_stream; }
    LineReceiver& lines() { return *m_lines; }
    bool is_open() const { return m_stream != nullptr; }

    void close() {
        m_lines.reset();
        if (m_stream) {
            m_stream->close();
            m_stream.reset();
        }
    }

private:
    std::shared_ptr<ByteStream> m_stream;
    std::optional<LineReceiver> m_lines;
};

// What the session shares with its handle and the session task.
struct SessionLinks {
    Sender<SessionEvent>* events = nullptr;  // owned by the session task
    Receiver<SessionRequest> requests;
    std::shared_ptr<SessionIgnoreList> ignore_list;
    std::shared_ptr<ChannelListCache> channel_list;
    SettingsHandle settings;
    Notifier wake;
};

struct SessionContext {
    SessionContext(SessionLinks session_links, SessionLimits session_limits)
        : links(std::move(session_links)), limits(session_limits) {}

    SessionLinks links;
    SessionLimits limits;
    SessionTransport transport;
    // Where the profile lookups of the history catch-up run.
    asio::any_io_executor blocking_pool;

    std::string nickname;
    Casemapping casemapping = kDefaultCasemapping;
    bool registered = false;
    std::vector<std::string> capabilities;  // acknowledged during registration
    bool echo_message = false;
    bool away_notify = false;
    bool extended_join = false;
    std::optional<MultilineLimits> multiline_limits;
    TypingMemory typing;
    HistoryCatchUpPoint history_lookup;  // empty unless the server can replay history
    std::uint32_t history_limit = 100;
    bool msgref_timestamp = true;
    bool msgref_msgid = false;
    bool bouncer_control = false;
    std::optional<std::string> bound_network;

    ServerSupport support = default_server_support();
    // Folded channel name to the name as the server wrote it.
    std::unordered_map<std::string, std::string> joined_channels;
    // Folded channel name -> its members (folded nickname -> nickname), for
    // channels whose NAMES listing completed.
    NestedNameTable channel_members;

    PingState ping;
    PacedQueries paced;

    // What the server's lines taught the session.
    bool oper = false;
    std::optional<std::int64_t> welcome_time;  // server time of a welcome seen in the loop
    std::deque<std::string> alt_nicknames;     // backup nicknames registration did not try
    FoldedSet known_bots;
    std::map<TypingKey, TypingSeen> typing_seen;
    CtcpWindow ctcp_window;
    // Folded channel name -> members still arriving in NAMES replies.
    MemberTables pending_names;
    std::vector<MemberUpdate> who_rows;
    AwayTable away_cache;
    KeyedTable<ChannelModeMap> channel_modes;
    std::map<ModeListKey, std::vector<ModeListEntry>> pending_mode_lists;
    BatchTables batches;
    CatchUpState catch_up;
};

// Whether registration acknowledged capability `name`.
inline bool acknowledged(const std::vector<std::string>& capabilities, std::string_view name) {
    return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

}  // namespace vorn
