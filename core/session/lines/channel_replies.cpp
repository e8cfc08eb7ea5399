/*
 * Turns numeric replies about channels into session events and keeps the session's tables of
 * members, modes and away states up to date. Row handlers only add to a pending table; the
 * matching end handler takes that table out, so the next reply starts empty, and then emits. Topic
 * and mode replies are complete in one line and are reported at once, while the channel listing
 * goes to a cache. Tables are keyed by folded names, but events carry the channel as the server
 * spelled it. A line that is too short or does not apply is skipped with an ok outcome.
 */
#include "core/session/lines/channel_replies.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "core/irc/channel_modes.hpp"
#include "core/irc/mode_letters.hpp"
#include "core/irc/names_reply.hpp"
#include "core/irc/server_values.hpp"
#include "core/session/lines/mode_lines.hpp"

namespace vorn {
namespace {

// The set holds folded names, so a raw spelling has to be folded before the lookup.
bool is_joined(const SessionContext& session, std::string_view channel) {
    return session.joined_channels.contains(folded(session, channel));
}

}  // namespace

std::size_t members_held(const SessionContext& session, std::string_view except_channel) {
    // With 3 completed members in #a, 5 in #b and 2 still arriving for #b, leaving out #b gives 3
    // + 2 = 5.
    std::size_t held = 0;
    for (const auto& [channel, names] : session.channel_members) {
        if (channel != except_channel) {
            held += names.size();
        }
    }
    // Arriving lists count in full, that of the excepted channel included, so a long burst uses up
    // the room it is measured against.
    for (const auto& [channel, list] : session.pending_names) {
        held += list.size();
    }
    return held;
}

boost::asio::awaitable<LineOutcome> handle_names_reply(SessionContext& session,
                                                       const Message& message) {
    const auto& params = message.params;
    if (params.size() < 2) {
        co_return ok<SessionError>();
    }
    // Counted from the end, because the names come last and the channel just before them: "me = #c
    // :a b" and "me #c :a b" both give #c.
    const std::string& channel = params[params.size() - 2];
    const std::string key = folded(session, channel);
    if (!session.joined_channels.contains(key)) {
        co_return ok<SessionError>();
    }
    // Later rows of the same burst find the list already there and add to it.
    auto& list = session.pending_names.try_emplace(key, session.casemapping).first->second;
    const std::size_t held = members_held(session, key);
    std::string_view unread = params.back();
    // Both tests must hold before the subtractions below, which are unsigned and would wrap. A
    // list of 99990 with ample room in the session takes at most 10 more names. If a limit is
    // already reached, `unread` stays the whole text for the search that follows.
    if (list.size() < kPendingNamesLimit && held < kSessionMemberLimit) {
        unread = parse_names_list(
            session.support, list, unread,
            std::min(kPendingNamesLimit - list.size(), kSessionMemberLimit - held));
    }
    // Past the bounds the user's own entry is still kept: we are in the
    // channel, and a list without us would say otherwise.
    if (!unread.empty() && !list.contains(session.nickname, session.casemapping)) {
        // This can go past the limits, but only by our own entry, since the check above skips a
        // list that already has it.
        if (auto own =
                find_names_entry(session.support, unread, session.nickname, session.casemapping)) {
            list.push_back(std::move(*own));
        }
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> handle_end_of_names(SessionContext& session,
                                                        const Message& message) {
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    const std::string& channel = message.params[1];
    const std::string key = folded(session, channel);
    // Taking the list out ends the burst, so a repeated end reply finds nothing and emits nothing.
    // The same goes for a channel whose rows were skipped because we are not in it.
    auto pending = session.pending_names.extract(key);
    if (pending.empty()) {
        co_return ok<SessionError>();
    }
    std::vector<Member> members = pending.mapped().members();
    // Starts empty and replaces the channel's old table as a whole, so people missing from the new
    // listing do not linger.
    NameTable names;
    dedupe_folded(members, names, session.casemapping);
    session.channel_members.insert_or_assign(key, std::move(names));
    SessionEvent reported{MembersEvent{channel, std::move(members)}};
    co_return co_await emit(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_who_reply(SessionContext& session,
                                                     const Message& message) {
    const auto& params = message.params;
    // Seven parameters are needed because the flags are read at index 6.
    if (params.size() < 7 || session.who_rows.size() >= kWhoRowsLimit) {
        co_return ok<SessionError>();
    }
    // A row reads "me #c user host server nick flags", which puts the nickname at 5, the flags at
    // 6, and the user and host at 2 and 3.
    const std::string& nickname = params[5];
    const std::string& flags = params[6];
    // The star marks an IRC operator. Only our own row changes the session's state, and if that
    // step fails the row is not stored.
    if (flags.find('*') != std::string::npos && is_own_nickname(session, nickname)) {
        if (auto sent = co_await set_oper(session, true); !sent) {
            co_return sent;
        }
    }
    MemberUpdate row;
    row.nickname = nickname;
    row.user = params[2];
    row.host = params[3];
    // The first flag is G for gone or H for here, so "G*" is away and "H@" is not.
    row.away = flags.starts_with('G');
    // Without an announced bot letter row.bot stays unset, which says "not known" and not "no
    // bot".
    if (const auto& bot_mode = session.support.bot_mode; bot_mode && bot_mode->letter) {
        const bool bot = holds_letter(flags, *bot_mode->letter);
        row.bot = bot;
        if (bot) {
            session.known_bots.insert(folded(session, nickname));
        }
    }
    session.who_rows.push_back(std::move(row));
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> handle_end_of_who(SessionContext& session,
                                                      const Message& message) {
    // The erase both asks and clears: this end reply uses up the mark, and the next one for the
    // channel counts as an ordinary WHO.
    const bool refresh = message.params.size() >= 2 && session.paced.refresh_pending.erase(
                                                           folded(session, message.params[1])) > 0;
    // Checked before the new rows go in, so one reply can take the cache over the limit until the
    // next WHO ends.
    if (session.away_cache.size() > kAwayCacheLimit) {
        session.away_cache.clear();
    }
    std::vector<MemberUpdate> rows = std::exchange(session.who_rows, {});
    if (refresh) {
        // The session's own refresh only reports who went away or came back.
        filter_away_updates(rows, session.away_cache, session.casemapping);
        // Leaves just the nickname and the away state in each row.
        for (auto& row : rows) {
            row.user.reset();
            row.host.reset();
            row.account.reset();
            row.bot.reset();
        }
    }
    // Has to come after the filtering, which would otherwise compare the rows with values they had
    // just written themselves.
    for (const auto& row : rows) {
        session.away_cache.insert_or_assign(folded(session, row.nickname),
                                            row.away.value_or(false));
    }
    // Reached by a refresh that found no change, which is then not reported.
    if (rows.empty()) {
        co_return ok<SessionError>();
    }
    SessionEvent reported{MemberUpdatesEvent{std::move(rows)}};
    co_return co_await emit_member_event(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_topic_reply(SessionContext& session, std::uint16_t code,
                                                       const Message& message) {
    const auto& params = message.params;
    // 331 says that no topic is set, which is reported as an empty topic.
    if (code == 331 && params.size() >= 2) {
        SessionEvent reported{TopicEvent{params[1], std::string()}};
        co_return co_await emit(session, std::move(reported));
    }
    if (code == 332 && params.size() == 3) {
        SessionEvent reported{TopicEvent{params[1], params[2]}};
        co_return co_await emit(session, std::move(reported));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> handle_channel_modes_reply(SessionContext& session,
                                                               const Message& message) {
    const auto& params = message.params;
    if (params.size() < 2 || !is_joined(session, params[1])) {
        co_return ok<SessionError>();
    }
    // Starts empty because the reply states all modes of the channel and is no change to the ones
    // held.
    ChannelModeMap modes;
    // Skips our nickname and the channel. With just those two parameters the span is empty.
    const std::span<const std::string> tokens(params.data() + 2, params.size() - 2);
    // Modes that cannot be applied leave the stored ones as they were.
    if (!apply_channel_mode_change(session.support, modes, tokens, ModeStrictness::Lenient)) {
        co_return ok<SessionError>();
    }
    // Built before `modes` is moved into the table on the next line.
    SessionEvent event{ChannelModesEvent{params[1], channel_mode_list(modes)}};
    session.channel_modes.insert_or_assign(folded(session, params[1]), std::move(modes));
    co_return co_await emit(session, std::move(event));
}

void handle_mode_list_entry(SessionContext& session, char32_t mode, const Message& message) {
    const auto& params = message.params;
    if (params.size() < 3 || !is_joined(session, params[1])) {
        return;
    }
    // The key pairs channel and mode letter, so the ban and exception lists of one channel can
    // arrive mixed without running together.
    auto& entries = session.pending_mode_lists[ModeListKey{folded(session, params[1]), mode}];
    if (entries.size() >= kModeListLimit) {
        return;
    }
    ModeListEntry entry;
    entry.mask = params[2];
    // The setter and the time are optional in the reply and stay unset when they are left out.
    if (params.size() > 3) {
        entry.set_by = params[3];
    }
    if (params.size() > 4) {
        entry.set_at = parse_unsigned_decimal(params[4]);
    }
    entries.push_back(std::move(entry));
}

boost::asio::awaitable<LineOutcome> handle_end_of_mode_list(SessionContext& session, char32_t mode,
                                                            const Message& message) {
    const auto& params = message.params;
    if (params.size() < 2 || !is_joined(session, params[1])) {
        co_return ok<SessionError>();
    }
    // Stays empty if no row came, and is still reported, so that an empty list can be told from a
    // missing answer.
    std::vector<ModeListEntry> entries;
    if (auto pending =
            session.pending_mode_lists.extract(ModeListKey{folded(session, params[1]), mode})) {
        entries = std::move(pending.mapped());
    }
    SessionEvent reported{ModeListEvent{params[1], mode, std::move(entries)}};
    co_return co_await emit(session, std::move(reported));
}

void handle_channel_listing(SessionContext& session, std::uint16_t code, const Message& message) {
    // Without a linked cache the listing is dropped.
    if (!session.links.channel_list) {
        return;
    }
    ChannelListCache& cache = *session.links.channel_list;
    if (code == 321) {
        cache.begin_channel_list_receiving();
    } else if (code == 322) {
        // A row that cannot be read as an entry is skipped and the listing goes on.
        if (auto entry = channel_list_reply_entry(message.params)) {
            cache.receive_channel_list_entry(std::move(entry->channel), entry->users,
                                             std::move(entry->topic));
        }
    } else if (code == 323) {
        cache.finish_channel_list();
    }
}

}  // namespace vorn
