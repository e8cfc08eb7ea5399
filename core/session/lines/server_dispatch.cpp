/*
 * Prepares one parsed server line and hands it to a single handler. A line may first be absorbed
 * by a multiline message, a listing or the history catch-up, and then goes no further. What
 * remains gets a LineContext with its source, time, id and flags, passes the ignore test if it is
 * a message, and may report its sender as a bot before its own events. Each step reads what
 * earlier ones filled in, so their order is part of the behaviour. A failed outcome from a step
 * ends the line and goes back to the caller.
 */
#include "core/session/lines/server_dispatch.hpp"

#include "core/base/ascii.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/server_values.hpp"
#include "core/session/lines/batch_lines.hpp"
#include "core/session/lines/history_catch_up.hpp"
#include "core/session/lines/membership_lines.hpp"
#include "core/session/lines/message_lines.hpp"
#include "core/session/lines/mode_lines.hpp"
#include "core/session/lines/numeric_replies.hpp"
#include "core/session/lines/server_line.hpp"

namespace vorn {
namespace {

// Only these two commands go through the ignore test and end a typing notice here. A TAGMSG
// reaches its handler without either.
bool is_message_command(std::string_view command) {
    return command == "PRIVMSG" || command == "NOTICE";
}

// Tests the strongest evidence first. A history batch settles it, and a line without a server time
// counts as live. Otherwise the welcome time decides when known: with a welcome at 2000, a line
// stamped 1999 is replayed and one stamped 2000 is live.
bool is_replayed(const SessionContext& session, const LineContext& line) {
    if (line.in_history) {
        return true;
    }
    if (!line.server_time) {
        return false;
    }
    if (session.welcome_time) {
        return *line.server_time < *session.welcome_time;
    }
    // Without a welcome time the age decides. Exactly 60000 ms is still live, and so is a time
    // ahead of our clock, which gives a negative age.
    return now_millis() - *line.server_time > kReplayedAfter.count();
}

// The message's ignore test; true when the line is to be dropped.
bool ignored(SessionContext& session, const Message& message, const LineContext& line) {
    // A line from a server has no source nickname and so is not ignored. The parameter check also
    // guards the read of params[0] below.
    if (line.source_nick.empty() || message.params.empty() || !session.links.ignore_list) {
        return false;
    }
    // The target is reduced to its channel, so a message to "@#c" is judged as one in "#c".
    return is_ignored(*session.links.ignore_list, line.source_nick,
                      channel_of_target(session, message.params[0]), session.casemapping);
}

// A message ends its sender's typing in that conversation.
void forget_typing(SessionContext& session, const Message& message, const LineContext& line) {
    if (session.typing_seen.empty() || message.params.empty()) {
        return;
    }
    // Both halves of the key are folded under the current casemapping, so a different letter case
    // in the message still finds the entry.
    session.typing_seen.erase(
        TypingKey{folded(session, line.source_nick), folded(session, message.params[0])});
}

// A nickname newly seen with the bot tag is reported as a bot before the
// line's own events; a JOIN carries the flag in its own event.
boost::asio::awaitable<LineOutcome> note_bot(SessionContext& session, const Message& message,
                                             const LineContext& line) {
    // The insert sits inside the condition on purpose. A JOIN is tested after it, so the nickname
    // is remembered although nothing is reported, and the sender's next line does not report it
    // again. History lines stop before the insert and leave known_bots alone.
    if (!line.bot || line.in_history || line.source_nick.empty() ||
        !session.known_bots.insert(folded(session, line.source_nick)).second ||
        message.command == "JOIN") {
        co_return ok<SessionError>();
    }
    MemberUpdate update;
    update.nickname = line.source_nick;
    update.bot = true;
    SessionEvent reported = single_update_event(std::move(update));
    co_return co_await emit_member_event(session, std::move(reported));
}

// Commands are compared by exact case, and each branch returns, so a line reaches at most one
// handler. Numerics are tried after the named commands, and what is left succeeds without effect.
boost::asio::awaitable<LineOutcome> dispatch(SessionContext& session, const Message& message,
                                             const LineContext& line) {
    const std::string_view command = message.command;
    if (command == "PRIVMSG") {
        co_return co_await handle_privmsg(session, message, line);
    }
    if (command == "NOTICE") {
        co_return co_await handle_notice(session, message, line);
    }
    if (command == "TAGMSG") {
        co_return co_await handle_tagmsg(session, message, line);
    }
    if (command == "REDACT") {
        co_return co_await handle_redact(session, message, line);
    }
    if (command == "MARKREAD") {
        co_return co_await handle_markread(session, message);
    }
    if (command == "PING") {
        co_return co_await handle_ping(session, message);
    }
    if (command == "ERROR") {
        co_return handle_error(message);
    }
    if (command == "JOIN") {
        co_return co_await handle_join(session, message, line);
    }
    if (command == "PART") {
        co_return co_await handle_part(session, message, line);
    }
    if (command == "KICK") {
        co_return co_await handle_kick(session, message, line);
    }
    if (command == "QUIT") {
        co_return co_await handle_quit(session, message, line);
    }
    if (command == "NICK") {
        co_return co_await handle_nick(session, message, line);
    }
    if (command == "AWAY") {
        co_return co_await handle_away(session, message, line);
    }
    if (command == "ACCOUNT") {
        co_return co_await handle_account(session, message, line);
    }
    if (command == "CHGHOST") {
        co_return co_await handle_chghost(session, message, line);
    }
    if (command == "SETNAME") {
        co_return co_await handle_setname(session, message, line);
    }
    if (command == "MODE") {
        co_return co_await handle_mode(session, message, line);
    }
    if (command == "TOPIC") {
        co_return co_await handle_topic(session, message);
    }
    if (command == "BATCH") {
        co_return co_await handle_batch(session, message);
    }
    if (command == "BOUNCER") {
        co_return co_await handle_bouncer(session, message);
    }
    if (command == "FAIL") {
        co_return co_await handle_fail(session, message);
    }
    if (auto code = numeric_code(command)) {
        co_return co_await handle_numeric(session, *code, message, line);
    }
    co_return ok<SessionError>();  // INVITE, CAP, PONG, WALLOPS, KILL and the like
}

}  // namespace

// `current` and `message` refer either to the parameter or to the locals `multiline` and
// `retargeted`. Those locals must therefore live until the last await has finished.
boost::asio::awaitable<LineOutcome> dispatch_server_message(SessionContext& session,
                                                            const Message& received,
                                                            std::string_view raw) {
    // The batch tag is read before anything else because the multiline, listing and history steps
    // all sort lines by it.
    std::optional<std::string> batch = batch_tag_value(received.tags);
    auto multiline = collect_multiline(session.batches, received, batch);
    if (multiline.consumed) {
        co_return ok<SessionError>();
    }
    if (multiline.joined) {
        // The joined message carries the opening line's tags, and so no batch.
        batch = batch_tag_value(multiline.joined->tags);
    }
    const Message& current = multiline.joined ? *multiline.joined : received;

    LineContext line;
    line.raw = raw;
    read_source(current.source, line);
    if (auto time = first_tag(current, "time")) {
        line.server_time = parse_server_time(*time);
    }
    // An empty id is treated as no id, so later steps need not tell the two apart.
    if (auto msgid = first_tag(current, "msgid"); msgid && !msgid->empty()) {
        line.msgid = std::string(*msgid);
    }
    if (collect_listing(session.batches, current, batch)) {
        co_return ok<SessionError>();
    }
    const HistoryLineFacts facts{line.server_time, line.msgid, session.nickname,
                                 session.casemapping};
    auto history = follow_history(session.batches, current, batch, facts);
    if (history.consumed) {
        co_return ok<SessionError>();
    }
    line.in_history = history.in_history;
    std::optional<Message> retargeted;
    // The received message is const, so it is copied before its target is replaced. This relies on
    // a first parameter being there whenever a target is returned.
    if (history.target) {
        retargeted = current;
        retargeted->params[0] = std::move(*history.target);
    }
    const Message& message = retargeted ? *retargeted : current;

    if (is_message_command(message.command)) {
        // Tested before the typing and bot steps, so an ignored message neither ends a typing
        // notice nor reports its sender as a bot. It uses the final target, after any retargeting.
        if (ignored(session, message, line)) {
            co_return ok<SessionError>();
        }
        forget_typing(session, message, line);
    }
    // The presence of the tag is enough; its value is not read.
    line.bot = first_tag(message, "bot").has_value();
    if (auto noted = co_await note_bot(session, message, line); !noted) {
        co_return noted;
    }
    // Needs in_history and server_time, so it cannot move above the history step.
    line.replayed = is_replayed(session, line);
    if (auto caught_up = co_await catch_up_before_dispatch(session, message); !caught_up) {
        co_return caught_up;
    }
    co_return co_await dispatch(session, message, line);
}

}  // namespace vorn
