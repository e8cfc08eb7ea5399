// The profile work of the IRC side, one plain synchronous function per kind,
// meant to run on the blocking pool while the journal or the session waits.
//
// Each journal task takes the profile database lock, makes its store calls,
// releases the lock and answers with a small value. Store errors never leave
// as text: the IRC side shows and logs nothing of the profile, it only needs
// to know whether something failed. A broken lock (an earlier holder failed
// mid-operation) or a profile that is not open means the database is
// unavailable: the task answers at once without touching it.
//
// The session's tasks go through the two callbacks the connect command binds
// to the profile; those take the lock themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wall_clock.hpp"
#include "core/irc/casemap.hpp"
#include "core/irc/session_event.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/history/message_history.hpp"
#include "core/profile/tasks/session_callbacks.hpp"

namespace vorn {

// Whether a conversation with a nickname exists. A store error counts as
// unavailable: the caller treats both the same.
enum class BufferExistence { Yes, No, Unavailable };

// The answer of a task whose only result is whether it worked.
enum class StoreTaskStatus { Done, StoreError, Unavailable };

// What storing a received message or a system line gave, with the two flags.
// Ignored: a system line about a member kept out of a conversation where the
// member is ignored; nothing was written.
struct MessageStoreAnswer {
    enum class Kind { Stored, HistoryOff, Duplicate, Expired, Ignored, StoreError, Unavailable };

    Kind kind = Kind::Unavailable;
    std::optional<std::int64_t> id;  // only for Stored
    bool mentioned = false;
    bool monitored = false;

    bool operator==(const MessageStoreAnswer&) const = default;
};

struct RedactAnswer {
    StoreTaskStatus status = StoreTaskStatus::Unavailable;
    std::optional<std::int64_t> id;  // the redacted line, when Done and one matched

    bool operator==(const RedactAnswer&) const = default;
};

// A received message, or one of the client's own lines, as the journal hands
// it over.
struct MessageToStore {
    std::int64_t server_id = 0;
    std::string buffer;  // the conversation, unfolded
    std::string sender;
    std::string text;
    std::optional<std::int64_t> time;  // milliseconds since 1970
    std::optional<std::string> msgid;
    std::string nickname;         // ours
    bool own = false;             // we sent it
    bool channel_target = false;  // sent to a channel, not to us or the server buffer
    // The member a system line is about: an ignore entry of theirs for the
    // line's conversation keeps it out. A failed check keeps it.
    std::optional<std::string> about_member = std::nullopt;
};

// The casemapping a server's journal starts from: the saved one, rfc1459 when
// the profile cannot tell (a broken lock, no open store, a failed read).
// Takes the database lock, so it runs before any lock that nothing may wait
// under is taken.
Casemapping saved_casemapping(ProfileDatabase& database, std::int64_t server_id);

BufferExistence db_task_buffer_exists(ProfileDatabase& database, std::int64_t server_id,
                                      std::string_view sender);

StoreTaskStatus db_task_casemapping(ProfileDatabase& database, std::int64_t server_id,
                                    Casemapping mapping);

// Stores the line, then tests it against the mention and monitor rules, all
// in one "BEGIN IMMEDIATE" transaction under one hold of the lock. The tests
// run whatever storing gave; an error of a test counts as false. A failed
// store, or a failed commit, leaves nothing of the line written.
MessageStoreAnswer db_task_store_message(ProfileDatabase& database, const MessageToStore& message,
                                         const WallClock& clock = system_wall_clock());

// Stores several lines in one transaction, each with its tests in a
// savepoint of its own so that a failing line rolls back alone and the others
// keep the answers they would have had singly; answers in order. The ignore
// entries that system lines are checked against are read once. A failed
// commit leaves none written: every Stored answer becomes a store error. A
// run of one is stored as db_task_store_message stores it.
std::vector<MessageStoreAnswer> db_task_store_messages(
    ProfileDatabase& database, const std::vector<MessageToStore>& messages,
    const WallClock& clock = system_wall_clock());

// Mirrors a bouncer's listing, added or changed network, or removed network.
// Any other event, the bound notice included, stores nothing and is done.
StoreTaskStatus db_task_bouncer_networks(ProfileDatabase& database, std::int64_t server_id,
                                         const SessionEvent& event);

// Redacts the line with `msgid` in the conversation `buffer` (unfolded).
RedactAnswer db_task_redact(ProfileDatabase& database, std::int64_t server_id,
                            std::string_view buffer, std::string_view msgid);

// A target the server listed for chat history, with the time it gave; after
// selection, the time to resume from.
struct CatchUpTarget {
    std::string target;
    std::optional<std::int64_t> time_ms;

    bool operator==(const CatchUpTarget&) const = default;
};

void db_task_save_sts_policy(const SaveStsPolicy& save, std::uint16_t port,
                             std::uint64_t duration_seconds);

// The server buffer "*".
CatchUp db_task_catch_up_server_buffer(const HistoryCatchUpPoint& catch_up_point);

CatchUp db_task_catch_up_buffer(const HistoryCatchUpPoint& catch_up_point, std::string_view buffer);

std::vector<CatchUpTarget> db_task_catch_up_targets(const HistoryCatchUpPoint& catch_up_point,
                                                    std::vector<CatchUpTarget> targets);

// Keeps, in order, the targets with saved history that the server has lines
// for beyond what is stored: saving off drops a target, and so does a stored
// time at or after the server's time.
std::vector<CatchUpTarget> select_catch_up_targets(const HistoryCatchUpPoint& catch_up_point,
                                                   std::vector<CatchUpTarget> targets);

}  // namespace vorn
