/*
 * Turns MODE and TOPIC lines into events and keeps the session's operator flag and channel mode
 * sets in step with them. handle_mode splits the raw line and picks a path by the target: a
 * channel prefix leads to channel_mode, anything else to user_mode. A failed emit is handed
 * straight back to the caller, so the remaining events of that line are not sent.
 */
#include "core/session/lines/mode_lines.hpp"

#include <span>
#include <vector>

#include "core/irc/channel_modes.hpp"
#include "core/irc/names.hpp"
#include "core/irc/session_lines.hpp"

namespace vorn {
namespace {

// Only changes to our own nickname count; a line for another target or without mode letters is
// ignored.
boost::asio::awaitable<LineOutcome> user_mode(SessionContext& session,
                                              const std::vector<std::string>& params) {
    if (params.size() < 2 || !is_own_nickname(session, params[0])) {
        co_return ok<SessionError>();
    }
    bool adding = true;
    // The sign holds until the next one, so "+iwo" sets the operator flag after skipping i and w.
    // Both o and O drive the same flag, and set_oper drops a repeat, so "+oO" reports once.
    for (const char c : params[1]) {
        if (c == '+' || c == '-') {
            adding = c == '+';
        } else if (c == 'o' || c == 'O') {
            if (auto sent = co_await set_oper(session, adding); !sent) {
                co_return sent;
            }
        }
    }
    co_return ok<SessionError>();
}

// Puts one space between tokens, also around empty ones: "+b", "" and "x" give "+b" and "x" with
// two spaces between them.
std::string joined_with_spaces(std::span<const std::string> tokens) {
    std::string text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += tokens[i];
    }
    return text;
}

// Needs at least one parameter, which handle_mode checks. The events leave in a fixed order: the
// whole change as text, member statuses, list entries, then the resulting mode set.
boost::asio::awaitable<LineOutcome> channel_mode(SessionContext& session,
                                                 const std::vector<std::string>& params,
                                                 const LineContext& line) {
    const std::string& channel = params[0];
    // A view into params, which stays valid across the awaits because handle_mode holds the vector
    // until this coroutine ends.
    const std::span<const std::string> tokens(params.data() + 1, params.size() - 1);
    std::string change = joined_with_spaces(tokens);
    if (!change.empty()) {
        SessionEvent event{ChannelModeEvent{channel, line.source_name, std::move(change)}};
        if (auto sent = co_await emit(session, std::move(event)); !sent) {
            co_return sent;
        }
    }
    for (auto& item : parse_member_mode_changes(session.support, tokens)) {
        SessionEvent event{
            MemberModeEvent{channel, std::move(item.argument), item.mode, item.adding}};
        if (auto sent = co_await emit_member_event(session, std::move(event)); !sent) {
            co_return sent;
        }
    }
    for (auto& item : parse_list_mode_changes(session.support, tokens)) {
        SessionEvent event{ModeListChangedEvent{channel, item.mode, std::move(item.argument),
                                                item.adding, line.source_name}};
        if (auto sent = co_await emit(session, std::move(event)); !sent) {
            co_return sent;
        }
    }
    const std::string key = folded(session, channel);
    // A mode set is kept only for channels we are in; for others the change has been reported
    // above and nothing is stored.
    if (!session.joined_channels.contains(key)) {
        co_return ok<SessionError>();
    }
    ChannelModeMap& current = session.channel_modes[key];
    // The copy shows whether the change had any effect: a second "+k secret" leaves the set equal,
    // and no ChannelModesEvent follows. Strict application refuses a change that lacks an
    // argument, such as "+l".
    const ChannelModeMap old = current;
    if (apply_channel_mode_change(session.support, current, tokens, ModeStrictness::Strict) &&
        current != old) {
        SessionEvent reported =
            SessionEvent{ChannelModesEvent{channel, channel_mode_list(current)}};
        co_return co_await emit(session, std::move(reported));
    }
    co_return ok<SessionError>();
}

}  // namespace

// The flag is stored before the event is sent, so it holds the new value even if the emit fails.
boost::asio::awaitable<LineOutcome> set_oper(SessionContext& session, bool oper) {
    if (session.oper == oper) {
        co_return ok<SessionError>();
    }
    session.oper = oper;
    SessionEvent reported{OperEvent{oper}};
    co_return co_await emit(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_mode(SessionContext& session, const Message& message,
                                                const LineContext& line) {
    // The mode text and its arguments exactly as sent, doubled spaces and all.
    const std::vector<std::string> params = split_params(line.raw);
    // The raw split and the parsed message must both have parameters; the paths below read
    // params[0] unchecked.
    if (params.empty() || message.params.empty()) {
        co_return ok<SessionError>();
    }
    if (has_channel_prefix(params[0])) {
        co_return co_await channel_mode(session, params, line);
    }
    co_return co_await user_mode(session, params);
}

boost::asio::awaitable<LineOutcome> handle_topic(SessionContext& session, const Message& message) {
    // A TOPIC without text is ignored, while an empty text passes on as a cleared topic.
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    SessionEvent reported{TopicEvent{message.params[0], message.params[1]}};
    co_return co_await emit(session, std::move(reported));
}

}  // namespace vorn
