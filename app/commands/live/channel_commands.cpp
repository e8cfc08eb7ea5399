/*
 * Formats IRC commands for a running server and passes them to its session's request senders. Most
 * functions take the same path: find the session, refuse bad arguments with a fixed sentence,
 * build the line, await the sender and turn its answer into a Result through outcome_of.
 * join_channel also keeps a record of the channel's key in step with the send, and both it and
 * send_raw leave the argument checks to their sender. Arguments are taken by value, because the
 * coroutines suspend and may outlive the caller's strings.
 */
#include "app/commands/live/channel_commands.hpp"

#include <initializer_list>
#include <utility>

#include "app/commands/session_access.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/base/utf8.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/session/requests/request_senders.hpp"
#include "core/session/supervision/connection_start.hpp"

namespace vorn {
namespace {

// The sender's error is a bare string; it becomes the message of the Error that commands answer
// with.
Result<void> outcome_of(Result<void, std::string> sent) {
    if (!sent) {
        return fail(Error{std::move(sent).error()});
    }
    return {};
}

// Only success or failure is kept; a successful answer's content is not passed on.
Result<void> outcome_of(RequestAnswer sent) {
    if (!sent) {
        return fail(Error{std::move(sent).error()});
    }
    return {};
}

// An empty text passes, and so does a formatting byte such as \x02, but CR and LF do not: either
// would end the IRC line and let the rest be read as another command.
bool one_line(std::string_view text) {
    return !line_scan::holds_forbidden_byte(text);
}

bool blank(std::string_view text) {
    return utf8::trim(text).empty();
}

// A mode target: one token that does not begin with ":".
bool is_mode_target(std::string_view target) {
    // In IRC a leading ":" marks the last parameter, which may hold spaces, so a target starting
    // with it would swallow the mode change behind it.
    return is_single_token(target) && target.front() != ':';
}

// A mode change keeps its inner spaces as typed.
bool is_mode_change(std::string_view change) {
    // The blank check comes first, so front() is not reached on an empty string. " +o nick" passes
    // with its leading space, while a tab is refused as a control character.
    return !blank(change) && change.front() != ':' && !holds_control_character(change);
}

// "COMMAND first :last", or "COMMAND first" when `last` is empty.
std::string with_optional_trailing(std::string_view head, std::string_view last) {
    std::string line(head);
    if (!last.empty()) {
        line.append(" :").append(last);
    }
    return line;
}

// An empty word after the first still adds its space, so "PART" with an empty channel would give
// "PART ". Callers therefore check their words beforehand.
std::string joined(std::initializer_list<std::string_view> words) {
    std::string line;
    for (const std::string_view word : words) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        line.append(word);
    }
    return line;
}

}  // namespace

asio::awaitable<Result<void>> join_channel(std::int64_t id, std::string channel, std::string key,
                                           Sessions& sessions) {
    // Takes the whole connection and not just its session, because the key record belongs to the
    // connection.
    auto connection = connection_handle(sessions, id);
    if (!connection) {
        // Every way out wipes the key, since a string's destructor frees its memory without
        // clearing it.
        wipe_string(key);
        co_return fail(std::move(connection).error());
    }
    auto session = current_session(*connection);
    if (!session) {
        wipe_string(key);
        co_return fail(sentence_error(kServerNotConnected));
    }
    const SharedChannelKeys& keys = connection->channel_keys;
    if (keys) {
        // If the lock is not obtained, the record is skipped and the JOIN still goes out.
        if (auto held = keys->try_lock()) {
            (*held)->remember_join_key(channel, key);
        }
    }
    // The channel and key are checked in here, after the record was made, so a join with bad
    // arguments also reaches the cleanup below. The key can be wiped only once this has finished
    // reading it.
    auto sent = co_await send_join(*session, channel, key);
    wipe_string(key);
    // The record is dropped by channel name, so an earlier pending one for the same channel goes
    // with it.
    if (!sent && keys) {
        if (auto held = keys->try_lock()) {
            (*held)->forget_join_key(channel);
        }
    }
    co_return outcome_of(std::move(sent));
}

asio::awaitable<Result<void>> part_channel(std::int64_t id, std::string channel, std::string reason,
                                           Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_channel_name(channel) || !one_line(reason)) {
        co_return fail(sentence_error(kEnterChannelAndLeaveMessage));
    }
    std::string line = with_optional_trailing(joined({"PART", channel}), reason);
    // The channel goes along with the request as well as in the line. Moving it is fine because
    // the line has already been built from it.
    co_return outcome_of(
        co_await send_line(*session, std::move(line), std::move(channel), std::nullopt, false));
}

asio::awaitable<Result<void>> change_nickname(std::int64_t id, std::string nickname,
                                              Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_valid_nickname(nickname)) {
        co_return fail(sentence_error(kEnterOneNickname));
    }
    // Built outside the co_await: g++ 12 cannot take a braced list there.
    std::string line = joined({"NICK", nickname});
    co_return outcome_of(
        co_await send_line(*session, std::move(line), std::nullopt, std::nullopt, false));
}

asio::awaitable<Result<void>> set_realname(std::int64_t id, std::string realname,
                                           Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    // Trimming serves only this check. The name is sent as typed, so " Real Name " becomes
    // "SETNAME : Real Name ".
    if (blank(realname) || !one_line(realname)) {
        co_return fail(sentence_error(kEnterRealName));
    }
    co_return outcome_of(co_await request_connection(*session, "SETNAME :" + realname,
                                                     kSetnameCapability, kSetnameRefusal));
}

asio::awaitable<Result<void>> set_topic(std::int64_t id, std::string channel,
                                        std::optional<std::string> topic, Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_channel_name(channel) || (topic && !one_line(*topic))) {
        co_return fail(sentence_error(kEnterChannelAndTopic));
    }
    // with_optional_trailing does not fit here: it would turn an empty topic into "TOPIC #c",
    // which asks for the topic and does not clear it.
    std::string line = joined({"TOPIC", channel});
    if (topic) {
        line.append(" :").append(*topic);  // an empty topic clears it
    }
    co_return outcome_of(
        co_await send_line(*session, std::move(line), std::nullopt, std::nullopt, false));
}

asio::awaitable<Result<void>> set_mode(std::int64_t id, std::string target, std::string change,
                                       Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_mode_target(target) || !is_mode_change(change)) {
        co_return fail(sentence_error(kEnterTargetAndMode));
    }
    std::string line = joined({"MODE", target, change});
    co_return outcome_of(
        co_await send_line(*session, std::move(line), std::nullopt, std::nullopt, false));
}

asio::awaitable<Result<void>> kick_member(std::int64_t id, std::string channel,
                                          std::string nickname, std::string reason,
                                          Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_channel_name(channel) || !is_valid_nickname(nickname) || !one_line(reason)) {
        co_return fail(sentence_error(kEnterKickArguments));
    }
    std::string line = with_optional_trailing(joined({"KICK", channel, nickname}), reason);
    co_return outcome_of(
        co_await send_line(*session, std::move(line), std::nullopt, std::nullopt, false));
}

asio::awaitable<Result<void>> whois(std::int64_t id, std::string nickname, Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_valid_nickname(nickname)) {
        co_return fail(sentence_error(kEnterOneNickname));
    }
    // The first parameter names the server that should answer. Giving the nickname there directs
    // the query to the user's own server, which knows details such as the idle time.
    std::string line = joined({"WHOIS", nickname, nickname});
    co_return outcome_of(
        co_await send_line(*session, std::move(line), std::nullopt, std::nullopt, false));
}

asio::awaitable<Result<void>> send_raw(std::int64_t id, std::string line, Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    // The sender does all the checking, for instance refusing a line with a leading space. The
    // string stays in this coroutine's frame until the await ends.
    co_return outcome_of(co_await send_raw_line(*session, line));
}

}  // namespace vorn
