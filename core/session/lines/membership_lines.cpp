/*
 * Keeps the session's channel tables in step with people joining, leaving and renaming, and turns
 * those lines into events. A handler first drops a line that lacks the parameters or source it
 * needs, returning success rather than an error, then changes the tables and publishes last. Our
 * own joins, parts, kicks and renames go out through `emit`, those of other people through
 * `emit_member_event`. The tables are keyed by `folded` names, so a lookup with a name as it was
 * sent could miss its entry.
 */
#include "core/session/lines/membership_lines.hpp"

#include "core/irc/member_tables.hpp"
#include "core/irc/names.hpp"
#include "core/session/lines/channel_replies.hpp"
#include "core/session/lines/history_catch_up.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

// Whether one more member fits in the channel `key` holding `listed` names:
// within the channel's bound, also for a listing of it still arriving, and
// within the session's.
bool member_fits(const SessionContext& session, const std::string& key, std::size_t listed) {
    // Both bounds count what is already held, so a channel at exactly `kChannelMemberLimit` names
    // is full.
    if (listed >= kChannelMemberLimit || members_held(session) >= kSessionMemberLimit) {
        return false;
    }
    const auto pending = session.pending_names.find(key);
    return pending == session.pending_names.end() || pending->second.size() < kPendingNamesLimit;
}

// Fills the tables before the first suspension, then writes, reports and catches up in that order;
// a failure at one stage is returned and skips the rest. A repeated join takes the new spelling of
// the channel but keeps the names already held, because `try_emplace` leaves an existing entry
// alone.
boost::asio::awaitable<LineOutcome> own_join(SessionContext& session, const std::string& channel) {
    const std::string key = folded(session, channel);
    session.joined_channels[key] = channel;
    // The server's state holds the channel's members from the join on, before
    // any listing: the name table follows them from then on too.
    session.channel_members.try_emplace(key);
    // A line comes back only when one may be sent now. Otherwise the queries wait in
    // `session.paced`, and the join is reported without delay.
    if (auto who = queue_join_queries(session.paced, channel, SteadyClock::now(),
                                      session.limits.paced_period)) {
        if (auto written = co_await write_line(session, *who); !written) {
            co_return written;
        }
    }
    // Reported ahead of the catch-up, so that what it brings follows the join.
    SessionEvent reported{JoinedEvent{channel}};
    if (auto sent = co_await emit(session, std::move(reported)); !sent) {
        co_return sent;
    }
    co_return co_await catch_up_channel(session, channel);
}

// Does nothing for a channel without a table or a nickname not in it.
void remove_member_name(SessionContext& session, std::string_view channel,
                        std::string_view nickname) {
    const auto names = session.channel_members.find(folded(session, channel));
    if (names != session.channel_members.end()) {
        names->second.erase(folded(session, nickname));
    }
}

boost::asio::awaitable<LineOutcome> emit_update(SessionContext& session, MemberUpdate update) {
    SessionEvent reported = single_update_event(std::move(update));
    co_return co_await emit_member_event(session, std::move(reported));
}

// Lets a missing reason, as in a bare `PART #c`, be reported as empty text instead of reading past
// the parameters.
std::string param_or_empty(const Message& message, std::size_t index) {
    return index < message.params.size() ? message.params[index] : std::string();
}

}  // namespace

std::string real_name_changed_text(std::string_view realname) {
    return "Your real name is now " + std::string(realname);
}

// Needs the channel as the server wrote it or in any case variant, since the key is folded here.
// Queries still waiting for the channel are dropped as well, so none is sent for a channel we are
// no longer in.
void forget_joined_channel(SessionContext& session, std::string_view channel) {
    const std::string key = folded(session, channel);
    session.pending_names.erase(key);
    session.channel_members.erase(key);
    forget_channel(session.paced, session.casemapping, channel);
    session.joined_channels.erase(key);
    session.channel_modes.erase(key);
    // These entries have a pair as their key, with the folded channel first, so one channel can
    // own several and a lookup by `key` alone cannot find them.
    std::erase_if(session.pending_mode_lists,
                  [&](const auto& entry) { return entry.first.first == key; });
}

// Like the other handlers here, a coroutine that takes references: the caller must keep session,
// message and line alive until the awaited result is there.
boost::asio::awaitable<LineOutcome> handle_join(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    if (message.params.empty()) {
        co_return ok<SessionError>();
    }
    const std::string& channel = message.params[0];
    if (is_own_nickname(session, line.source_nick)) {
        co_return co_await own_join(session, channel);
    }
    if (line.source_nick.empty()) {
        co_return ok<SessionError>();
    }
    const std::string key = folded(session, channel);
    const auto names = session.channel_members.find(key);
    // A channel without a table still has the join reported; there is just no name to keep.
    if (names != session.channel_members.end()) {
        std::string nickname_key = folded(session, line.source_nick);
        // Someone already held takes no new place, so the bounds are not asked and the join is
        // reported even in a full channel. The table keeps the earlier spelling.
        if (!names->second.contains(nickname_key)) {
            // Past a bound the join is neither kept nor reported: the state
            // and the interface would otherwise add the member all the same.
            if (!member_fits(session, key, names->second.size())) {
                co_return ok<SessionError>();
            }
            names->second.emplace(std::move(nickname_key), line.source_nick);
        }
    }
    Member member;
    member.nickname = line.source_nick;
    member.user = line.source_user;
    member.host = line.source_host;
    // The line's own bot mark is enough. Without it the nickname decides, and that depends on
    // whether the server has announced a bot mode.
    member.bot =
        line.bot || is_service_nickname(bot_mode_announced(session.support), line.source_nick);
    // With extended-join the parameters are channel, account and real name, and "*" stands for no
    // account. `JOIN #c alice :Alice` gives the account "alice"; without the capability the second
    // parameter is not read.
    if (session.extended_join && message.params.size() >= 2 && message.params[1] != "*") {
        member.account = message.params[1];
    }
    SessionEvent reported{MemberJoinedEvent{channel, std::move(member)}};
    co_return co_await emit_member_event(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_part(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    if (message.params.empty()) {
        co_return ok<SessionError>();
    }
    const std::string& channel = message.params[0];
    if (is_own_nickname(session, line.source_nick)) {
        // Our own part clears the channel's tables before the event goes out, so they are already
        // gone while `emit` is suspended.
        forget_joined_channel(session, channel);
        SessionEvent reported{LeftEvent{channel}};
        co_return co_await emit(session, std::move(reported));
    }
    if (line.source_nick.empty()) {
        co_return ok<SessionError>();
    }
    remove_member_name(session, channel, line.source_nick);
    SessionEvent reported =
        SessionEvent{MemberLeftEvent{channel, line.source_nick, param_or_empty(message, 1)}};
    co_return co_await emit_member_event(session, std::move(reported));
}

// The person removed is the second parameter; the source is whoever did the kicking. That may be a
// server, which has no nickname, so the event takes `source_name` and an empty `source_nick` does
// not drop the line.
boost::asio::awaitable<LineOutcome> handle_kick(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    const std::string& channel = message.params[0];
    const std::string& user = message.params[1];
    std::string reason = param_or_empty(message, 2);
    if (is_own_nickname(session, user)) {
        forget_joined_channel(session, channel);
        SessionEvent reported =
            SessionEvent{KickedEvent{channel, line.source_name, std::move(reason)}};
        co_return co_await emit(session, std::move(reported));
    }
    remove_member_name(session, channel, user);
    SessionEvent reported =
        SessionEvent{MemberKickedEvent{channel, user, line.source_name, std::move(reason)}};
    co_return co_await emit_member_event(session, std::move(reported));
}

// A QUIT names no channel, so the nickname is erased from every table; where it is not held, the
// erase does nothing.
boost::asio::awaitable<LineOutcome> handle_quit(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    if (line.source_nick.empty()) {
        co_return ok<SessionError>();
    }
    const std::string key = folded(session, line.source_nick);
    for (auto& [channel, names] : session.channel_members) {
        names.erase(key);
    }
    // Asks the listings still arriving, not the tables just changed: a person named in an
    // unfinished listing of #a gives {"#a"}, and with no listing open the result is empty.
    auto channels = channels_with_member(session.pending_names, session.joined_channels,
                                         session.casemapping, line.source_nick);
    SessionEvent reported{
        MemberQuitEvent{line.source_nick, param_or_empty(message, 0), std::move(channels)}};
    co_return co_await emit_member_event(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_nick(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    if (message.params.empty()) {
        co_return ok<SessionError>();
    }
    const std::string& new_nickname = message.params[0];
    if (is_own_nickname(session, line.source_nick)) {
        // The old nickname is needed for the tables and for the open listings, so
        // `session.nickname` may change only after both calls. Changed earlier, they would look
        // for the new name and leave the old entry behind.
        rename_in_folded_map(session.channel_members, session.casemapping, session.nickname,
                             new_nickname);
        track_member_event(session.pending_names, session.casemapping,
                           SessionEvent{MemberRenamedEvent{session.nickname, new_nickname, {}}});
        session.nickname = new_nickname;
        SessionEvent reported{NicknameChangedEvent{new_nickname}};
        co_return co_await emit(session, std::move(reported));
    }
    if (line.source_nick.empty()) {
        co_return ok<SessionError>();
    }
    rename_in_folded_map(session.channel_members, session.casemapping, line.source_nick,
                         new_nickname);
    // Collected under the old nickname, before the rename is published; a listing that already had
    // the new one would not be found.
    auto channels = channels_with_member(session.pending_names, session.joined_channels,
                                         session.casemapping, line.source_nick);
    SessionEvent reported =
        SessionEvent{MemberRenamedEvent{line.source_nick, new_nickname, std::move(channels)}};
    co_return co_await emit_member_event(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_away(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    if (line.source_nick.empty()) {
        co_return ok<SessionError>();
    }
    MemberUpdate update;
    update.nickname = line.source_nick;
    // `AWAY :lunch` means away; no text, or an empty one, means back.
    update.away = !message.params.empty() && !message.params[0].empty();
    co_return co_await emit_update(session, std::move(update));
}

boost::asio::awaitable<LineOutcome> handle_account(SessionContext& session, const Message& message,
                                                   const LineContext& line) {
    if (line.source_nick.empty() || message.params.empty()) {
        co_return ok<SessionError>();
    }
    MemberUpdate update;
    update.nickname = line.source_nick;
    // "*" means signed out, which the update carries as the empty account.
    update.account = message.params[0] == "*" ? std::string() : message.params[0];
    co_return co_await emit_update(session, std::move(update));
}

// Changes user and host together, as the line always carries the pair.
boost::asio::awaitable<LineOutcome> handle_chghost(SessionContext& session, const Message& message,
                                                   const LineContext& line) {
    if (line.source_nick.empty() || message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    const std::string& user = message.params[0];
    const std::string& host = message.params[1];
    // A last parameter may contain spaces: `CHGHOST nu :new host` parses as "nu" and "new host",
    // and such a line is dropped whole.
    if (user.find(' ') != std::string::npos || host.find(' ') != std::string::npos) {
        co_return ok<SessionError>();
    }
    MemberUpdate update;
    update.nickname = line.source_nick;
    update.user = user;
    update.host = host;
    co_return co_await emit_update(session, std::move(update));
}

// Other people's changes are ignored; our own becomes a system message. The name is read from the
// last parameter.
boost::asio::awaitable<LineOutcome> handle_setname(SessionContext& session, const Message& message,
                                                   const LineContext& line) {
    if (line.source_nick.empty() || !is_own_nickname(session, line.source_nick) ||
        message.params.empty()) {
        co_return ok<SessionError>();
    }
    SessionEvent reported =
        system_message_event("*", real_name_changed_text(message.params.back()));
    co_return co_await emit(session, std::move(reported));
}

}  // namespace vorn
