// Storing and reading saved lines.
//
// Storing one line reads the settings once and folds the name once; the
// journal runs it inside the transaction of its store task, so a received
// line costs one commit however many statements it takes.
#include "core/profile/history/message_history.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/irc/casemap.hpp"
#include "core/irc/services_password.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/history/conversations.hpp"
#include "core/profile/history/history_settings.hpp"
#include "core/profile/history/retention_purge.hpp"

namespace vorn {
namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;

// The sign is tested before the conversion because the cast truncates toward zero: a clock at -5
// ms would become second 0 and pass as valid. For the times that remain, truncating simply drops
// the fraction.
Result<std::int64_t, ProfileError> now_in_seconds(const WallClock& clock) {
    const auto since_epoch = clock().time_since_epoch();
    if (since_epoch.count() < 0) {
        return fail(ProfileError::invalid("System clock is invalid."));
    }
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

// Integer division rounds toward zero, so times before 1970 need a step down when there is a
// remainder. -1 ms divides to 0 with remainder -1 and gives -1; -1000 divides evenly and stays -1;
// -1001 gives -2. Positive times such as 1999 give 1 without the step.
std::int64_t floor_seconds(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / kMillisecondsPerSecond;
    if (milliseconds % kMillisecondsPerSecond < 0) {
        --seconds;
    }
    return seconds;
}

// On overflow the sign of b tells the direction: taking away a positive number can only fall below
// the minimum, a negative one only rise above the maximum. The result is pinned to that end, so a
// comparison against it keeps its meaning instead of wrapping round.
std::int64_t saturating_subtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

// A created_at far outside the usual range could overflow when multiplied by 1000. The result is
// then pinned to the end with the same sign as the input.
std::int64_t saturating_milliseconds(std::int64_t seconds) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(seconds, kMillisecondsPerSecond, &result)) {
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

// Writes the row; none when the conversation already holds the msgid.
Result<std::optional<std::int64_t>, ProfileError> write_line(ProfileStore& store,
                                                             const LineToStore& line,
                                                             std::string_view buffer,
                                                             std::int64_t created_at) {
    // OR IGNORE turns a repeated msgid into a statement that succeeds and writes nothing. It
    // doesn't cover foreign keys, so a line for a server that does not exist still fails as an
    // error and isn't mistaken for a duplicate.
    auto statement = store.prepare(
        "INSERT OR IGNORE INTO messages(server_id, buffer, sender, text, created_at, msgid) "
        "VALUES (?1,?2,?3,?4,?5,?6)");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    statement->bind(1, line.server_id)
        .bind(2, buffer)
        .bind(3, line.sender)
        .bind(4, line.text)
        .bind(5, created_at);
    // A line without a msgid is bound as NULL, not as an empty string. SQLite holds NULLs to be
    // distinct in a unique index, so two equal lines without a msgid are both kept, while two
    // empty strings would collide.
    if (line.msgid) {
        statement->bind(6, *line.msgid);
    } else {
        statement->bind_null(6);
    }
    if (auto done = statement->run(); !done) {
        return fail(std::move(done).error());
    }
    // This has to be checked before the row id is read: after an ignored insert, last_insert_rowid
    // still returns the id of some earlier insert, which would be reported as this line's.
    if (store.changes() == 0) {
        return std::optional<std::int64_t>();
    }
    return std::optional<std::int64_t>(store.last_insert_rowid());
}

// The conversation bookkeeping of a stored line, done once per conversation
// in a run: what it wrote stays as it is until the run's transaction ends. A
// failed write is tried again by the next line, as it would be singly.
void reopen_in_run(ProfileStore& store, std::int64_t server_id, const std::string& folded,
                   StoreRun& run) {
    StoreRun::ConversationKey key{server_id, folded};
    // The conversation is marked only after the write succeeds. A failure isn't passed on, so
    // trouble with the closed list never costs the user the line itself.
    if (!run.reopened.contains(key) && reopen_folded_buffer(store, server_id, folded)) {
        run.reopened.insert(std::move(key));
    }
}

// Skips the write while a conversation keeps arriving under the same spelling. For "#Chan",
// "#Chan", "#chan" in one run, the first and third reach remember_buffer_spelling and the second
// doesn't. The map holds the spelling last offered, which need not be the one the settings ended
// up with.
void remember_in_run(ProfileStore& store, std::int64_t server_id, const std::string& folded,
                     std::string_view spelling, StoreRun& run) {
    StoreRun::ConversationKey key{server_id, folded};
    const auto remembered = run.spellings.find(key);
    if (remembered != run.spellings.end() && remembered->second == spelling) {
        return;
    }
    if (remember_buffer_spelling(store, server_id, folded, spelling)) {
        // The key may already be there with another spelling, so the entry is overwritten; a plain
        // insert would keep the old one and repeat the write for each later line.
        run.spellings.insert_or_assign(std::move(key), std::string(spelling));
    }
}

// Decides what becomes of one line and writes it. It opens no transaction itself: insert_line
// calls it inside one, after refusing empty names and texts. The order of the steps matters,
// because each early return fixes which side effects have happened by then: saving off reopens but
// doesn't purge, an expired line purges but doesn't reopen, and a duplicate does no bookkeeping of
// its own.
Result<StoreOutcome, ProfileError> store_line(ProfileStore& store, const LineToStore& line,
                                              const WallClock& clock, StoreRun& run) {
    if (!run.settings) {
        auto loaded = load_history_settings(store);
        if (!loaded) {
            return fail(std::move(loaded).error());
        }
        run.settings = std::move(loaded).value();
    }
    const HistorySettings* settings = &*run.settings;
    // The name is folded before the saving switch is looked at, because reopening a conversation
    // with saving off needs the folded name as well.
    auto mapping = line_casemapping(store, line.server_id, run);
    if (!mapping) {
        return fail(std::move(mapping).error());
    }
    const std::string buffer = casefold(line.buffer, *mapping);
    // This return comes before the purge and the clock. With saving off a line therefore deletes
    // nothing, even under a confirmed period, and a bad clock isn't noticed.
    if (!settings->enabled) {
        // The line still counts as activity: its conversation shows again.
        reopen_in_run(store, line.server_id, buffer, run);
        return StoreOutcome{StoreOutcome::Kind::HistoryOff};
    }
    // The purge runs before the line's own age is judged, so even a line that turns out to be
    // expired clears out old ones. The flag is set only after success, so a failed purge is due
    // again with the next line.
    if (!run.purged) {
        if (auto purged = apply_retention(store, *settings, clock); !purged) {
            return fail(std::move(purged).error());
        }
        run.purged = true;
    }
    auto now = now_in_seconds(clock);
    if (!now) {
        return fail(std::move(now).error());
    }
    std::int64_t created_at = *now;
    if (line.server_time_ms) {
        // A server clock running ahead must not put lines in the future, where they would sort
        // after everything said later. A time one hour ahead becomes the local time, while an
        // earlier time is kept as it is, even one before 1970.
        created_at = std::min(floor_seconds(*line.server_time_ms), *now);
    }
    // Both conditions are needed: an unconfirmed period must not lose lines, and no period means
    // keeping them forever. The days are widened before multiplying, since 36500 days make
    // 3,153,600,000 seconds, more than a signed 32-bit number holds.
    if (settings->retention_days && settings->cleanup_confirmed) {
        const std::int64_t cutoff =
            saturating_subtract(*now, std::int64_t{*settings->retention_days} * kSecondsPerDay);
        // The comparison is strict, so a line exactly as old as the period is still stored. With
        // 90 days, a line from 91 days ago is refused here and one from 89 days ago goes on.
        if (created_at < cutoff) {
            return StoreOutcome{StoreOutcome::Kind::Expired};
        }
    }
    auto id = write_line(store, line, buffer, created_at);
    if (!id) {
        return fail(std::move(id).error());
    }
    // A repeated line returns before the bookkeeping, so a server replaying old lines doesn't
    // reopen a conversation the user has closed since.
    if (!*id) {
        return StoreOutcome{StoreOutcome::Kind::Duplicate};
    }
    // The bookkeeping follows the row, once it is certain that the line is new. The spelling
    // handed on is the one the event used, not the folded name.
    reopen_in_run(store, line.server_id, buffer, run);
    remember_in_run(store, line.server_id, buffer, line.buffer, run);
    return StoreOutcome{StoreOutcome::Kind::Stored, **id};
}

// Picks the transaction a line runs in and keeps the run's notes in step with what the database
// really holds. Without that, a rollback would leave the run believing in a purge or a reopening
// that was undone.
Result<StoreOutcome, ProfileError> insert_line(ProfileStore& store, const LineToStore& line,
                                               const WallClock& clock, StoreRun& run) {
    // This comes before the settings are read, so an empty line is an error even with saving off.
    // An empty sender is allowed.
    if (line.buffer.empty() || line.text.empty()) {
        return fail(ProfileError::invalid("Message and buffer must not be empty."));
    }
    // Noted beforehand, because store_line may set the flag during the call and a failure has to
    // know whether this very call did so.
    const bool purge_pending = !run.purged;
    // Outside a transaction the line needs one of its own even after the purge, since the row and
    // its bookkeeping are separate writes. With saving off the purge never runs, so those lines
    // always take the longer way below.
    if (!purge_pending && store.connection().in_transaction()) {
        return store_line(store, line, clock, run);
    }
    auto outcome = sql::in_transaction(store, TransactionKind::Immediate,
                                       [&] { return store_line(store, line, clock, run); });
    // A failed line rolls its purge and its bookkeeping back with it: the
    // next line does them again.
    if (!outcome) {
        // A purge done by an earlier line isn't undone by this failure, so its flag stays set;
        // only a purge belonging to this call is marked as due again.
        if (purge_pending) {
            run.purged = false;
        }
        // Both are emptied whole, including what earlier lines put there. Forgetting too much
        // costs a repeated write, while keeping an entry that was rolled back would leave the
        // conversation closed. The settings and casemappings stay, as they were only read.
        run.reopened.clear();
        run.spellings.clear();
    }
    return outcome;
}

}  // namespace

Result<StoreOutcome, ProfileError> insert_message(ProfileStore& store, const LineToStore& line,
                                                  const WallClock& clock) {
    // A fresh run for each call means the settings are read anew and the purge is due every time,
    // so a change made between two calls takes effect at once.
    StoreRun run;
    return insert_message(store, line, clock, run);
}

Result<StoreOutcome, ProfileError> insert_message(ProfileStore& store, const LineToStore& line,
                                                  const WallClock& clock, StoreRun& run) {
    // An own line's conversation is its target, and so is that of the line a
    // notice sent without an echo leaves, which holds the notice's text.
    std::optional<std::string> masked;
    // An own line is checked first, so one that also has the system sender is masked as an own
    // line. A line from anyone else is stored with its text unchanged.
    if (line.own) {
        masked = mask_services_password(line.buffer, line.text);
    } else if (line.sender == kSystemSender) {
        masked = mask_local_echo(line.buffer, line.text);
    }
    if (masked) {
        // The line is copied because the caller's is const. Its text then becomes a view into
        // masked, which must stay alive until insert_line returns; moving masked into a narrower
        // scope would leave the view dangling.
        LineToStore kept = line;
        kept.text = *masked;
        return insert_line(store, kept, clock, run);
    }
    return insert_line(store, line, clock, run);
}

Result<Casemapping, ProfileError> line_casemapping(ProfileStore& store, std::int64_t server_id,
                                                   StoreRun& run) {
    // The cache is keyed by server, so one run may mix lines of several servers. A failed lookup
    // isn't remembered and is tried again by the next line.
    if (const auto known = run.saved_casemappings.find(server_id);
        known != run.saved_casemappings.end()) {
        return known->second;
    }
    auto saved = server_casemapping(store, server_id);
    if (!saved) {
        return fail(std::move(saved).error());
    }
    run.saved_casemappings.emplace(server_id, *saved);
    return *saved;
}

Result<std::optional<std::int64_t>, ProfileError> store_sent_message(
    ProfileStore& store, std::int64_t server_id, std::string_view buffer, std::string_view sender,
    std::string_view text, const WallClock& clock) {
    auto outcome = insert_message(
        store, LineToStore{server_id, buffer, sender, text, std::nullopt, std::nullopt, true},
        clock);
    if (!outcome) {
        return fail(std::move(outcome).error());
    }
    // A line that was deliberately not stored, as with saving off, gives an empty value and not an
    // error, so callers can tell it from a failed write.
    if (outcome->kind != StoreOutcome::Kind::Stored) {
        return std::optional<std::int64_t>();
    }
    return std::optional<std::int64_t>(outcome->id);
}

Result<std::optional<std::int64_t>, ProfileError> redact_message(ProfileStore& store,
                                                                 std::int64_t server_id,
                                                                 std::string_view buffer,
                                                                 std::string_view msgid) {
    auto folded_buffer = fold_buffer(store, server_id, buffer);
    if (!folded_buffer) {
        return fail(std::move(folded_buffer).error());
    }
    // The arguments follow the placeholder numbers, not their order in the text: ?1 server, ?2
    // msgid, ?3 new text, ?4 folded name. Only the text changes. Since the row keeps its msgid, a
    // later replay of the original line counts as a duplicate and doesn't bring the deleted text
    // back.
    auto statement = sql::prepare_bound(
        store,
        "UPDATE messages SET text=?3 WHERE id=(SELECT id FROM messages WHERE server_id=?1 AND "
        "buffer=?4 AND msgid=?2 LIMIT 1) RETURNING id",
        server_id, msgid, kRedactedText, std::string_view(*folded_buffer));
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // RETURNING gives a row only when something was updated, so no row means that this
    // conversation has no such msgid.
    if (!*row) {
        return std::optional<std::int64_t>();
    }
    // The id is read while the statement still stands on its row. It is then run to its end, so an
    // error at that stage is reported instead of an id.
    const std::int64_t id = statement->column_int64(0);
    if (auto done = statement->run(); !done) {
        return fail(std::move(done).error());
    }
    return std::optional<std::int64_t>(id);
}

namespace {

// A row of the history pages: id, sender, text, created_at.
HistoryMessage history_message(const Statement& row) {
    // The columns are taken by position, so each query that uses this function has to select id,
    // sender, text and created_at in exactly this order.
    return HistoryMessage{row.column_int64(0), row.column_text(1), row.column_text(2),
                          row.column_int64(3)};
}

}  // namespace

Result<std::vector<HistoryMessage>, ProfileError> load_history_page(ProfileStore& store,
                                                                    std::int64_t server_id,
                                                                    std::string_view buffer,
                                                                    std::uint32_t limit) {
    auto folded_buffer = fold_buffer(store, server_id, buffer);
    if (!folded_buffer) {
        return fail(std::move(folded_buffer).error());
    }
    // Two sorts are needed: the inner one runs newest first so that LIMIT keeps the latest lines,
    // the outer one turns them round for display. Of 1005 lines with a limit of 3, the inner query
    // picks 1005, 1004, 1003 and the result reads 1003 to 1005. A limit of 5000 is cut to 1000,
    // and 0 gives an empty page.
    return sql::query_rows(
        store,
        "SELECT id, sender, text, created_at FROM (SELECT id, sender, text, created_at FROM "
        "messages WHERE server_id=?1 AND buffer=?2 ORDER BY created_at DESC, id DESC LIMIT ?3) "
        "ORDER BY created_at, id",
        history_message, server_id, std::string_view(*folded_buffer),
        std::int64_t{std::min(limit, kMaxHistoryPage)});
}

// Pages forward from a known line. The caller passes the last id of one page as after_id for the
// next and is done when a page comes back empty. The id is only compared, so the line it names may
// have been deleted meanwhile.
Result<std::vector<HistoryMessage>, ProfileError> load_history_page_after(ProfileStore& store,
                                                                          std::int64_t server_id,
                                                                          std::string_view buffer,
                                                                          std::int64_t after_id,
                                                                          std::uint32_t limit) {
    auto folded_buffer = fold_buffer(store, server_id, buffer);
    if (!folded_buffer) {
        return fail(std::move(folded_buffer).error());
    }
    // Rows are numbered as they are stored, so the ids after a line are
    // exactly what was stored after it, whatever times the lines carry.
    return sql::query_rows(
        store,
        "SELECT id, sender, text, created_at FROM messages WHERE server_id=?1 AND buffer=?2 AND "
        "id>?3 ORDER BY id LIMIT ?4",
        history_message, server_id, std::string_view(*folded_buffer), after_id,
        std::int64_t{std::min(limit, kMaxHistoryPage)});
}

Result<CatchUp, ProfileError> history_catch_up_time(ProfileStore& store, std::int64_t server_id,
                                                    std::string_view buffer) {
    auto settings = load_history_settings(store);
    if (!settings) {
        return fail(std::move(settings).error());
    }
    // Saving off is answered before looking for lines: older ones may still be stored, but
    // resuming from them would fetch history that isn't going to be saved.
    if (!settings->enabled) {
        return CatchUp{CatchUp::Kind::SavingOff};
    }
    auto folded_buffer = fold_buffer(store, server_id, buffer);
    if (!folded_buffer) {
        return fail(std::move(folded_buffer).error());
    }
    // System lines are left out because the client writes them itself. One written on reconnecting
    // would otherwise move the resume point past the messages missed while away.
    auto statement = sql::prepare_bound(
        store,
        "SELECT MAX(created_at) FROM messages WHERE server_id=?1 AND buffer=?2 AND sender != ?3",
        server_id, std::string_view(*folded_buffer), kSystemSender);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // MAX over no rows still returns one row, holding NULL, so the null check is what recognises a
    // conversation without any usable line. Reading the column without it would give 0, a time in
    // 1970.
    if (!*row || statement->column_is_null(0)) {
        return CatchUp{CatchUp::Kind::NoTime};
    }
    // Fractions were dropped on storing, so a line sent at 1,234,567 ms resumes from 1,234,000.
    // The server may send that line again, and if it has a msgid the duplicate check drops it.
    return CatchUp{CatchUp::Kind::Time, saturating_milliseconds(statement->column_int64(0))};
}

}  // namespace vorn
