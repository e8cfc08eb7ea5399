// The saved lines of every conversation: storing a received, sent or system
// line, redacting one, the page a conversation shows, and the time from
// which chat history is asked for after connecting.
//
// Conversations are keyed by their folded name. `created_at` is whole seconds
// since 1970, never later than the local clock, and message ids are never
// reused, so marks taken from them stay meaningful after deletions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/wall_clock.hpp"
#include "core/irc/casemap.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/history/history_settings.hpp"

namespace vorn {

// The most lines one history page holds.
inline constexpr std::uint32_t kMaxHistoryPage = 1000;

// The text a redacted line keeps.
inline constexpr std::string_view kRedactedText = "message deleted";

// The sender of the client's own system lines.
inline constexpr std::string_view kSystemSender = "*";

struct StoreOutcome {
    enum class Kind {
        Stored,      // a new row; `id` is its message id
        HistoryOff,  // saving is off; nothing written
        Duplicate,   // the conversation already holds this msgid
        Expired,     // older than the confirmed retention period
    };

    Kind kind = Kind::Stored;
    std::int64_t id = 0;

    bool operator==(const StoreOutcome&) const = default;
};

// One line to store.
struct LineToStore {
    std::int64_t server_id = 0;
    std::string_view buffer;  // as the event spells it; stored folded
    std::string_view sender;  // "*" for a system line
    std::string_view text;
    std::optional<std::int64_t> server_time_ms;  // milliseconds since 1970
    std::optional<std::string_view> msgid;
    // We sent it: our own copy or the server's echo. A password it gives the
    // services is stored masked (services_password.hpp), whichever path
    // stores the line; so is one in the system line a notice sent without an
    // echo leaves ("→ NickServ: …").
    bool own = false;
};

struct HistoryMessage {
    std::int64_t id = 0;
    std::string sender;
    std::string text;
    std::int64_t created_at = 0;  // seconds since 1970

    bool operator==(const HistoryMessage&) const = default;
};

// Where chat history should resume for one conversation.
struct CatchUp {
    enum class Kind {
        SavingOff,  // no catch-up point: ask for nothing
        NoTime,     // saving is on but no line other than system lines: ask for the latest
        Time,       // ask for the lines after `time_ms`
    };

    Kind kind = Kind::SavingOff;
    std::int64_t time_ms = 0;  // milliseconds since 1970, a whole second

    bool operator==(const CatchUp&) const = default;
};

// Stores one line under the history settings and the retention period, with
// its purge and conversation bookkeeping, in one transaction (a savepoint of
// the caller's when one is open): a failure writes nothing. Every line of
// ours passes here, so this is where its password is masked.
// Invalid "Message and buffer must not be empty." or "System clock is invalid.".
Result<StoreOutcome, ProfileError> insert_message(ProfileStore& store, const LineToStore& line,
                                                  const WallClock& clock = system_wall_clock());

// What a run of lines stored inside one transaction of the caller's reads
// or does only once: the history settings, the server's saved casemapping,
// the retention purge, which the first stored line runs, and per
// conversation its reopening and the spelling last remembered. Valid only
// while that transaction stays open, since nobody else can write in between.
struct StoreRun {
    using ConversationKey = std::pair<std::int64_t, std::string>;  // server id, folded name

    std::optional<HistorySettings> settings;
    std::map<std::int64_t, Casemapping> saved_casemappings;
    bool purged = false;
    std::set<ConversationKey> reopened;
    std::map<ConversationKey, std::string> spellings;
};

// insert_message, for one line of such a run. Once the run's purge is done a
// line inside the caller's transaction takes no savepoint: it writes nothing
// before its row, and SQLite undoes a failed row alone.
Result<StoreOutcome, ProfileError> insert_message(ProfileStore& store, const LineToStore& line,
                                                  const WallClock& clock, StoreRun& run);

// The casemapping a line is folded with: the server's saved one, read once
// per run. Never a session's announced one: when re-keying the stored names
// under an announced mapping failed, the saved mapping is still the one
// every reader folds with.
Result<Casemapping, ProfileError> line_casemapping(ProfileStore& store, std::int64_t server_id,
                                                   StoreRun& run);

// A line the user sent, stamped with the local clock; its id when stored.
// Stored as an own line, password masked.
Result<std::optional<std::int64_t>, ProfileError> store_sent_message(
    ProfileStore& store, std::int64_t server_id, std::string_view buffer, std::string_view sender,
    std::string_view text, const WallClock& clock = system_wall_clock());

// Replaces the text of the line with this msgid in this conversation (folded
// as when the line was stored) by "message deleted"; its id, or none. A
// server's msgid cannot reach into another conversation's lines.
Result<std::optional<std::int64_t>, ProfileError> redact_message(ProfileStore& store,
                                                                 std::int64_t server_id,
                                                                 std::string_view buffer,
                                                                 std::string_view msgid);

// The newest `limit` lines (at most 1000) by time then id, oldest first.
Result<std::vector<HistoryMessage>, ProfileError> load_history_page(ProfileStore& store,
                                                                    std::int64_t server_id,
                                                                    std::string_view buffer,
                                                                    std::uint32_t limit);

// The first `limit` lines (at most 1000) stored after the line `after_id`, by
// id, oldest first: what a view that holds the conversation up to that line
// lacks, a page at a time.
Result<std::vector<HistoryMessage>, ProfileError> load_history_page_after(ProfileStore& store,
                                                                          std::int64_t server_id,
                                                                          std::string_view buffer,
                                                                          std::int64_t after_id,
                                                                          std::uint32_t limit);

Result<CatchUp, ProfileError> history_catch_up_time(ProfileStore& store, std::int64_t server_id,
                                                    std::string_view buffer);

}  // namespace vorn
