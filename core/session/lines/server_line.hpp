// What every handler of a server line shares: the values read from the line
// before it is dispatched (who sent it, when, whether it is history played
// back), and the small questions each family of handlers asks about names.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/message.hpp"
#include "core/irc/server_values.hpp"
#include "core/irc/session_event.hpp"
#include "core/session/running/session_context.hpp"
#include "core/session/session_error.hpp"

namespace vorn {

using LineOutcome = Result<void, SessionError>;

// Rebuilt for every line.
struct LineContext {
    std::string_view raw;     // the line as received, for parameters exactly as sent
    std::string source_nick;  // the source's nickname; empty for a server or no source
    std::string source_name;  // the nickname, or the server's name
    std::string source_user;  // of a nickname source
    std::string source_host;
    std::optional<std::int64_t> server_time;
    std::optional<std::string> msgid;
    bool bot = false;         // the line carries the bot tag
    bool in_history = false;  // part of a history batch
    bool replayed = false;
};

// Splits the source: "nick!user@host" (or a bare word without a dot) is a
// nickname, a name with a dot and no "!" or "@" is a server.
void read_source(std::string_view source, LineContext& context);

// Whether the name folds equal to our own nickname.
bool is_own_nickname(const SessionContext& session, std::string_view name);

// The channel a message target names once status prefixes ("@#c") are
// dropped; empty when it names none.
std::string channel_of_target(const SessionContext& session, std::string_view target);

std::string folded(const SessionContext& session, std::string_view name);

// A `memberUpdates` event of one update.
SessionEvent single_update_event(MemberUpdate update);

// Publishes one event on the session's channel.
boost::asio::awaitable<LineOutcome> emit(SessionContext& session, SessionEvent event);

// Brings the member lists of NAMES listings in progress in step with a
// member event, then publishes it.
boost::asio::awaitable<LineOutcome> emit_member_event(SessionContext& session, SessionEvent event);

// Writes a line of our own to the server at once.
boost::asio::awaitable<LineOutcome> write_line(SessionContext& session, std::string_view line);

}  // namespace vorn
