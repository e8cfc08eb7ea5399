/*
 * Reads who sent a line, compares and folds names under the session's current casemapping, and
 * passes events and outgoing text on. Handlers go through these helpers, so a change of
 * casemapping reaches their comparisons at once.
 */
#include "core/session/lines/server_line.hpp"

#include "core/irc/member_tables.hpp"
#include "core/session/running/session_output.hpp"

namespace vorn {

void read_source(std::string_view source, LineContext& context) {
    const auto bang = source.find('!');
    const auto at = source.find('@');
    if (bang == std::string_view::npos && at == std::string_view::npos &&
        source.find('.') != std::string_view::npos) {
        context.source_name = std::string(source);
        return;
    }
    // npos is the largest value, so the smaller position is the first separator present. With
    // neither, the whole source is the nickname.
    const auto nick_end = std::min(bang, at);
    context.source_nick = std::string(source.substr(0, nick_end));
    context.source_name = context.source_nick;
    if (bang != std::string_view::npos) {
        // In "nick!user@host" the separators are at 4 and 9, which gives a user of 4 characters.
        // An "@" before the "!" does not end the user.
        const auto user_end = at != std::string_view::npos && at > bang ? at : source.size();
        context.source_user = std::string(source.substr(bang + 1, user_end - bang - 1));
    }
    if (at != std::string_view::npos) {
        context.source_host = std::string(source.substr(at + 1));
    }
}

bool is_own_nickname(const SessionContext& session, std::string_view name) {
    return names_equal(name, session.nickname, session.casemapping);
}

std::string channel_of_target(const SessionContext& session, std::string_view target) {
    return status_target_channel(session.support.prefixes, target);
}

std::string folded(const SessionContext& session, std::string_view name) {
    return casefold(name, session.casemapping);
}

SessionEvent single_update_event(MemberUpdate update) {
    MemberUpdatesEvent updates;
    updates.updates.push_back(std::move(update));
    return SessionEvent{std::move(updates)};
}

boost::asio::awaitable<LineOutcome> emit(SessionContext& session, SessionEvent event) {
    co_return co_await emit_event(*session.links.events, std::move(event));
}

boost::asio::awaitable<LineOutcome> emit_member_event(SessionContext& session, SessionEvent event) {
    // Must run before the publish, which moves the event away.
    track_member_event(session.pending_names, session.casemapping, event);
    co_return co_await emit_event(*session.links.events, std::move(event));
}

boost::asio::awaitable<LineOutcome> write_line(SessionContext& session, std::string_view line) {
    co_return co_await write_to_server(session.transport.writer(), line,
                                       session.limits.write_stall);
}

}  // namespace vorn
