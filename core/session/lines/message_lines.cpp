/*
 * Handles messages, notices, typing, redactions, read markers, PING and ERROR. PRIVMSG and NOTICE
 * share one path: `worth_handling` filters the line, `incoming_ctcp` looks for a CTCP message, and
 * what remains becomes an event; only a CTCP in a PRIVMSG is answered. Two pieces of session state
 * limit the traffic: `ctcp_window` for answers and `typing_seen` for repeated typing states. Lines
 * with missing or unusable parts are dropped with success, whereas ERROR returns a failure in
 * every case.
 */
#include "core/session/lines/message_lines.hpp"

#include "core/base/ascii.hpp"
#include "core/irc/client_version.hpp"
#include "core/irc/ctcp.hpp"
#include "core/irc/names.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/session_lines.hpp"
#include "core/irc/typing.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

// The IRC limit for one line, counting its closing CR and LF.
constexpr std::size_t kMaxIrcLineBytes = 512;

// Where a CTCP request or reply is shown: the channel it went to, else the
// conversation with its sender.
std::string ctcp_buffer(std::string_view target, const LineContext& line) {
    // A request sent to #c is shown in #c, one sent to us in the conversation with its sender.
    return has_channel_prefix(target) ? std::string(target) : line.source_nick;
}

// Takes one answer from the window, opening a new window when the last one
// is over; false when this window's answers are used up.
bool take_ctcp_answer(CtcpWindow& window, SteadyClock::time_point now) {
    // Checks and resets but does not count: `answer_ctcp` raises `count` once it has a line to
    // send, so a request without an answer uses nothing up. A new window begins with the first
    // request after the old one ran out, not at fixed times.
    if (now - window.start >= kCtcpWindow) {
        window.start = now;
        window.count = 0;
    } else if (window.count >= kCtcpAnswersPerWindow) {
        return false;
    }
    return true;
}

// Stays silent, with success, when the window is used up, when there is no reply for the command,
// or when the reply cannot be sent as one line.
boost::asio::awaitable<LineOutcome> answer_ctcp(SessionContext& session, const LineContext& line,
                                                const std::string& command,
                                                const std::string& arguments) {
    if (!take_ctcp_answer(session.ctcp_window, SteadyClock::now())) {
        co_return ok<SessionError>();
    }
    // Without linked settings the defaults decide.
    const GeneralSettings settings =
        session.links.settings ? settings_snapshot(*session.links.settings) : GeneralSettings{};
    const auto reply =
        ctcp_reply(command, arguments, client_version_or_product_word(), now_millis(), settings);
    if (!reply) {
        co_return ok<SessionError>();
    }
    // An empty reply is sent as the command alone, without a trailing space.
    const std::string body = reply->empty() ? command : command + " " + *reply;
    const auto answer = ctcp_answer_line(line.source_nick, body);
    if (!answer) {
        co_return ok<SessionError>();
    }
    // Counted before the write suspends, so a failed write has used up its answer too.
    ++session.ctcp_window.count;
    co_return co_await write_line(session, *answer);
}

// A CTCP request or reply from someone, its command in upper case.
std::optional<CtcpMessage> incoming_ctcp(const LineContext& line, std::string_view text) {
    // Without a nickname there is nobody to answer, so a server's text is handled as a plain
    // message even if it has the CTCP form.
    auto ctcp = line.source_nick.empty() ? std::nullopt : parse_ctcp(text);
    if (ctcp) {
        ctcp->command = ascii::to_upper(ctcp->command);
    }
    return ctcp;
}

SessionEvent shown_ctcp(std::string_view target, const LineContext& line, std::string_view command,
                        std::string_view arguments) {
    return system_message_event(
        ctcp_buffer(target, line),
        ctcp_shown_text(line.source_nick, join_command_args(command, arguments)));
}

// A PRIVMSG or NOTICE with its target and text, other than the server's
// echo of a CTCP request or reply of our own.
bool worth_handling(const SessionContext& session, const Message& message,
                    const LineContext& line) {
    // The size is checked first because the last condition reads the second parameter. Echoes of
    // our own plain messages pass; only our own CTCP lines are held back.
    if (message.params.size() < 2) {
        return false;
    }
    return line.source_nick.empty() || !is_own_nickname(session, line.source_nick) ||
           !parse_ctcp(message.params[1]).has_value();
}

}  // namespace

std::string ctcp_shown_text(std::string_view sender, std::string_view command_and_args) {
    std::string text = "← ";
    text.append(sender);
    text += ": ";
    text.append(command_and_args);
    return text;
}

std::optional<std::string> ctcp_answer_line(std::string_view nickname, std::string_view body) {
    // The length 3 is needed: the set starts with a NUL, and without a length the view would end
    // there and find nothing. A line break in the body would split the answer into two lines.
    if (body.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string line = "NOTICE ";
    line.append(nickname);
    line += " :\x01";
    line.append(body);
    line += "\x01\r\n";
    // Checked on the finished line, and too long a line is given up rather than cut. The fixed
    // parts take 13 bytes, so a nickname of 5 leaves 494 for the body.
    if (line.size() > kMaxIrcLineBytes) {
        return std::nullopt;
    }
    return line;
}

boost::asio::awaitable<LineOutcome> handle_privmsg(SessionContext& session, const Message& message,
                                                   const LineContext& line) {
    if (!worth_handling(session, message, line)) {
        co_return ok<SessionError>();
    }
    const std::string& target = message.params[0];
    const std::string& text = message.params[1];
    if (auto ctcp = incoming_ctcp(line, text)) {
        SessionEvent shown = shown_ctcp(target, line, ctcp->command, ctcp->params);
        // The request is shown before it is answered; if showing it fails, no answer is sent.
        if (auto sent = co_await emit(session, std::move(shown)); !sent) {
            co_return sent;
        }
        co_return co_await answer_ctcp(session, line, ctcp->command, ctcp->params);
    }
    // A server speaks under its own name; a line without a source as "*".
    std::string sender = line.source_name.empty() ? std::string("*") : line.source_name;
    SessionEvent event{
        MessageEvent{std::move(sender), target, text, line.server_time, line.msgid, line.replayed}};
    co_return co_await emit(session, std::move(event));
}

// Sorts a notice that is not CTCP three ways: to a channel or from a server it is a message, from
// another person to us a `NoticeEvent`, and the echo of our own a message under its original
// target.
boost::asio::awaitable<LineOutcome> handle_notice(SessionContext& session, const Message& message,
                                                  const LineContext& line) {
    if (!worth_handling(session, message, line)) {
        co_return ok<SessionError>();
    }
    const std::string& target = message.params[0];
    const std::string& text = message.params[1];
    // For a PING reply the arguments are reworded with the present time before being shown; other
    // replies appear as they came.
    if (auto ctcp = incoming_ctcp(line, text)) {
        // A reply from someone: shown, never answered.
        const std::string arguments =
            ctcp->command == "PING" ? ctcp_ping_text(ctcp->params, now_millis()) : ctcp->params;
        SessionEvent shown = shown_ctcp(target, line, ctcp->command, arguments);
        co_return co_await emit(session, std::move(shown));
    }
    const std::string channel = channel_of_target(session, target);
    if (!channel.empty() || line.source_nick.empty() || line.source_nick == "*") {
        std::string sender = line.source_name.empty() ? std::string("*") : line.source_name;
        // A server's notice that went to no channel gets the target "*" instead of our nickname.
        SessionEvent event{MessageEvent{std::move(sender), channel.empty() ? "*" : channel, text,
                                        line.server_time, line.msgid, line.replayed}};
        co_return co_await emit(session, std::move(event));
    }
    if (!is_own_nickname(session, line.source_nick)) {
        SessionEvent event{
            NoticeEvent{line.source_nick, text, line.server_time, line.msgid, line.replayed}};
        co_return co_await emit(session, std::move(event));
    }
    SessionEvent event{
        MessageEvent{line.source_nick, target, text, line.server_time, line.msgid, line.replayed}};
    co_return co_await emit(session, std::move(event));
}

boost::asio::awaitable<LineOutcome> handle_tagmsg(SessionContext& session, const Message& message,
                                                  const LineContext& line) {
    const auto value = first_tag(message, "+typing");
    const auto state = value ? parse_typing(*value) : std::nullopt;
    // Our own typing and states that come inside a batch are dropped, as is a tag whose value is
    // no known state.
    if (!state || message.params.empty() || first_tag(message, "batch") ||
        line.source_nick.empty() || is_own_nickname(session, line.source_nick)) {
        co_return ok<SessionError>();
    }
    const std::string& target = message.params[0];
    if (session.links.ignore_list &&
        is_ignored(*session.links.ignore_list, line.source_nick, channel_of_target(session, target),
                   session.casemapping)) {
        co_return ok<SessionError>();
    }
    // Both parts are folded, so "Alice" in "#C" and "alice" in "#c" share one entry.
    TypingKey key{folded(session, line.source_nick), folded(session, target)};
    const auto now = SteadyClock::now();
    auto& seen = session.typing_seen;
    // A changed state passes at once. A dropped repeat leaves `at` as it was, so someone who keeps
    // typing is reported again after `kTypingRepeatAfter` instead of being silenced for good.
    if (const auto last = seen.find(key); last != seen.end() && last->second.state == *state &&
                                          now - last->second.at < kTypingRepeatAfter) {
        co_return ok<SessionError>();
    }
    // Keeps the table bounded: stale entries go first, and if that makes no room, everything does.
    // The price of clearing is that a repeat may be reported once too early.
    if (seen.size() >= kTypingSeenLimit) {
        std::erase_if(
            seen, [&](const auto& entry) { return now - entry.second.at >= kTypingStaleAfter; });
        if (seen.size() >= kTypingSeenLimit) {
            seen.clear();
        }
    }
    seen[std::move(key)] = TypingSeen{*state, now};
    SessionEvent event{TypingEvent{line.source_nick, target, *state}};
    co_return co_await emit(session, std::move(event));
}

boost::asio::awaitable<LineOutcome> handle_redact(SessionContext& session, const Message& message,
                                                  const LineContext& line) {
    // Without a message id there is nothing to remove. Further parameters, such as a reason, are
    // not passed on.
    if (message.params.size() < 2 || message.params[1].empty()) {
        co_return ok<SessionError>();
    }
    SessionEvent event{RedactedEvent{line.source_nick, message.params[0], message.params[1]}};
    co_return co_await emit(session, std::move(event));
}

boost::asio::awaitable<LineOutcome> handle_markread(SessionContext& session,
                                                    const Message& message) {
    if (message.params.size() != 2) {
        co_return ok<SessionError>();
    }
    constexpr std::string_view kTimestamp = "timestamp=";
    std::string_view marker = message.params[1];
    // "*" reports the channel as having no read marker, which differs from a marker that cannot be
    // read and is dropped.
    if (marker == "*") {
        SessionEvent reported{ReadMarkerEvent{message.params[0], std::nullopt}};
        co_return co_await emit(session, std::move(reported));
    }
    std::optional<std::int64_t> time;
    // The prefix is 10 characters long, so a shorter marker leaves `time` unset and is dropped
    // below; a longer one must begin with the prefix before it is cut off.
    if (marker.size() > 9) {
        if (!marker.starts_with(kTimestamp)) {
            co_return ok<SessionError>();
        }
        time = parse_server_time(marker.substr(kTimestamp.size()));
    }
    if (!time) {
        co_return ok<SessionError>();
    }
    SessionEvent reported{ReadMarkerEvent{message.params[0], time}};
    co_return co_await emit(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_ping(SessionContext& session, const Message& message) {
    // A PING without a token is answered all the same; it never ends the session.
    const std::string token = message.params.empty() ? std::string() : message.params.front();
    auto pong = pong_line(token);
    // A token from which no PONG can be built is returned as an invalid-data error, unlike a
    // missing one.
    if (!pong) {
        co_return fail(session_error_from(invalid_data(to_text(pong.error()))));
    }
    co_return co_await write_line(session, *pong);
}

// Sends nothing and only chooses the kind of failure; the reason quoted is the last parameter.
LineOutcome handle_error(const Message& message) {
    // Without a reason there is nothing to quote after "closed the
    // connection:", so it ends like any other closed connection.
    if (message.params.empty() || message.params.back().empty()) {
        return fail(SessionError(ConnectionEnded{}));
    }
    return fail(SessionError(ServerClosed{message.params.back()}));
}

}  // namespace vorn
