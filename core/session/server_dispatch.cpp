/*
 * Routes one parsed server line by its command and turns it into replies, session state and
 * events. The joined channels and the nickname are updated before the matching event is published,
 * so the state is already current while the send waits. A failed write or event send comes back to
 * the caller as the error that ends the session, as does an ERROR line. Commands without a branch
 * give success, and so does a JOIN, PART, KICK or PRIVMSG with too few parameters.
 */
#include "core/session/server_dispatch.hpp"

#include <string_view>

#include "core/irc/server_time.hpp"
#include "core/irc/session_lines.hpp"
#include "core/session/session_output.hpp"
#include "core/session/typing_memory.hpp"

namespace vorn {
namespace {

using Outcome = Result<void, SessionError>;

// Without a `!`, find gives npos and substr keeps the whole source: "bob!u@h" gives "bob", and a
// bare "bob" stays as it is. The result is a view into `source`, so it is copied before it goes
// into an event.
std::string_view source_nickname(std::string_view source) {
    return source.substr(0, source.find('!'));
}

bool from_us(const SessionContext& session, const Message& message) {
    return names_equal(source_nickname(message.source), session.nickname, session.casemapping);
}

std::optional<std::string> tag_value(const Message& message, std::string_view key) {
    for (const auto& tag : message.tags) {
        if (tag.key == key) {
            return tag.value;
        }
    }
    return std::nullopt;
}

boost::asio::awaitable<Outcome> answer_ping(SessionContext& session, const Message& message) {
    // The last parameter is echoed, so `PING a b` is answered with b; a PING without parameters
    // gets an empty token.
    const std::string token = message.params.empty() ? std::string() : message.params.back();
    auto pong = pong_line(token);
    if (!pong) {
        co_return fail(session_error_from(invalid_data(to_text(pong.error()))));
    }
    co_return co_await write_to_server(session.transport.writer(), *pong);
}

boost::asio::awaitable<Outcome> joined(SessionContext& session, const Message& message) {
    if (message.params.empty()) {
        co_return ok<SessionError>();
    }
    const std::string& channel = message.params[0];
    // The folded name is the key and the server's spelling the value, so "#Chan" is found under
    // "#chan". A repeated JOIN overwrites its entry.
    session.joined_channels[casefold(channel, session.casemapping)] = channel;
    SessionEvent event{JoinedEvent{channel}};
    if (auto sent = co_await emit_event(*session.links.events, std::move(event)); !sent) {
        co_return sent;
    }
    const auto now = SteadyClock::now();
    // A line handed back here is written at once; with none, the join ends in success.
    if (auto who = queue_join_queries(session.paced, channel, now, session.limits.paced_period)) {
        co_return co_await write_to_server(session.transport.writer(), *who);
    }
    co_return ok<SessionError>();
}

// Both tables are keyed by the folded name, so the channel is cleared whatever spelling PART or
// KICK used. forget_channel gets the unfolded name and the casemapping instead.
void left(SessionContext& session, const std::string& channel) {
    const std::string folded = casefold(channel, session.casemapping);
    session.joined_channels.erase(folded);
    session.channel_member_counts.erase(folded);
    forget_channel(session.paced, session.casemapping, channel);
}

boost::asio::awaitable<Outcome> channel_message(SessionContext& session, const Message& message) {
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    std::optional<std::int64_t> time;
    // Without a time tag the event carries no time; the local clock is not put in its place.
    if (auto stamp = tag_value(message, "time")) {
        time = parse_server_time(*stamp);
    }
    SessionEvent event{MessageEvent{std::string(source_nickname(message.source)), message.params[0],
                                    message.params[1], time, tag_value(message, "msgid"), false}};
    co_return co_await emit_event(*session.links.events, std::move(event));
}

}  // namespace

boost::asio::awaitable<Outcome> run_welcome_sequence(SessionContext& session,
                                                     const std::vector<std::string>& params) {
    // Saved before the server's name replaces it, for the comparison at the end. That comparison
    // is exact, so asking for "bob" and getting "Bob" also gives a nickname event.
    const std::string asked_for = session.nickname;
    session.registered = true;
    if (!params.empty()) {
        session.nickname = params[0];
    }
    SessionEvent connected{ConnectedEvent{}};
    if (auto sent = co_await emit_event(*session.links.events, std::move(connected)); !sent) {
        co_return sent;
    }
    if (session.bound_network) {
        SessionEvent bound{BouncerBoundEvent{*session.bound_network}};
        auto sent = co_await emit_event(*session.links.events, std::move(bound));
        if (!sent) {
            co_return sent;
        }
    }
    if (session.nickname != asked_for) {
        SessionEvent renamed{NicknameChangedEvent{session.nickname}};
        co_return co_await emit_event(*session.links.events, std::move(renamed));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<Outcome> dispatch_server_message(SessionContext& session,
                                                        const Message& message) {
    const std::string& command = message.command;
    if (command == "PING") {
        co_return co_await answer_ping(session, message);
    }
    if (command == "001") {
        // A repeated 001 must not announce the connection again or overwrite the nickname.
        if (session.registered) {
            co_return ok<SessionError>();
        }
        co_return co_await run_welcome_sequence(session, message.params);
    }
    if (command == "ERROR") {
        // Without a reason there is nothing to quote after "closed the
        // connection:", so it ends like any other closed connection.
        if (message.params.empty() || message.params.back().empty()) {
            co_return fail(SessionError(ConnectionEnded{}));
        }
        co_return fail(SessionError(ServerClosed{message.params.back()}));
    }
    if (command == "005") {
        note_typing_support(session.typing, message.params);
    }
    // The size test must come before params[1], the target, is read. note_typing_refused also
    // changes the memory, so it runs only for these two numerics.
    if ((command == "401" || command == "404") && message.params.size() >= 2 &&
        note_typing_refused(session.typing, casefold(message.params[1], session.casemapping),
                            SteadyClock::now(), session.limits)) {
        co_return ok<SessionError>();  // the error answered a typing notification
    }
    if (command == "JOIN" && from_us(session, message)) {
        co_return co_await joined(session, message);
    }
    if (command == "PART" && from_us(session, message) && !message.params.empty()) {
        left(session, message.params[0]);
        SessionEvent event{LeftEvent{message.params[0]}};
        co_return co_await emit_event(*session.links.events, std::move(event));
    }
    // The second parameter is the one kicked; the source is whoever did the kicking, so from_us
    // would test the wrong name.
    if (command == "KICK" && message.params.size() >= 2 &&
        names_equal(message.params[1], session.nickname, session.casemapping)) {
        left(session, message.params[0]);
        SessionEvent kicked{
            KickedEvent{message.params[0], std::string(source_nickname(message.source)),
                        message.params.size() >= 3 ? message.params[2] : std::string()}};
        co_return co_await emit_event(*session.links.events, std::move(kicked));
    }
    if (command == "PRIVMSG") {
        co_return co_await channel_message(session, message);
    }
    co_return ok<SessionError>();
}

}  // namespace vorn
