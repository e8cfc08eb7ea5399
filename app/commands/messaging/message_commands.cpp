/*
 * Builds PRIVMSG and NOTICE lines, or has a multiline batch built, and waits for the session's
 * answer before replying. The two message commands resolve a route first, then send, and store a
 * copy only when the answer says that no echo will come. Notices and CTCP requests instead attach
 * a local echo to the request. Arguments are checked before they are joined into a line, since a
 * stray space or line break would change what the server reads.
 */
#include "app/commands/messaging/message_commands.hpp"

#include <exception>
#include <utility>

#include "app/commands/profile_access.hpp"
#include "app/commands/session_access.hpp"
#include "app/shell/tasks/session_tasks.hpp"
#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/irc/ctcp.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/services_password.hpp"
#include "core/session/requests/multiline_request.hpp"
#include "core/session/requests/request_senders.hpp"

namespace vorn {
namespace {

// A target that may hold "," (a list of nicknames is the server's to judge).
bool is_list_target(std::string_view target) {
    // is_single_token runs first and must refuse an empty target, because front() needs at least
    // one character. A leading ':' would make the server read the target as the trailing
    // parameter.
    return is_single_token(target) && target.front() != ':';
}

// The text goes last, after a ':', so spaces and further colons are harmless. A line break is not:
// it would end this command and start another.
bool is_one_line(std::string_view text) {
    return !text.empty() && !line_scan::holds_forbidden_byte(text);
}

bool is_ctcp_command(std::string_view command) {
    if (command.empty()) {
        return false;
    }
    for (const char c : command) {
        // The ranges are spelled out so that only ASCII passes, whatever the locale. The bytes of
        // an accented letter fail both tests.
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// The session gets this name to check that the channel was joined before it sends. "#c" is
// returned as it stands; "bob" and "a,b" give none, so no such check is asked for.
std::optional<std::string> channel_to_join(const std::string& target) {
    if (has_channel_prefix(target)) {
        return target;
    }
    return std::nullopt;
}

// Keeps the copy of a message the server will not echo. Storing happens
// after the send, so its failure never fails the command: the reply only
// says that it failed.
asio::awaitable<SentMessage> store_sent_copy(Runtime& runtime, ProfileHandle database,
                                             std::int64_t server_id, std::string buffer,
                                             std::string sender, std::string text) {
    // The sender is copied here before the lambda below moves it away; swapping the two would
    // leave the reply without a nickname.
    SentMessage sent{std::nullopt, false, sender, false};
    // The lambda runs on the blocking pool, so it owns all it needs and refers to nothing in this
    // coroutine.
    auto store = [database = std::move(database), server_id, buffer = std::move(buffer),
                  sender = std::move(sender), text = std::move(text)] {
        return blocking_store_sent_message(database, server_id, buffer, sender, text);
    };
    try {
        auto stored = co_await run_blocking(runtime.blocking_executor(), std::move(store));
        // Success can still carry no id: with history turned off the store keeps nothing, and the
        // reply then shows neither an id nor a failure.
        if (stored) {
            sent.stored_id = *stored;
        } else {
            sent.storage_failed = true;
        }
    } catch (const std::exception&) {
        // An exception counts as a failed copy, because the message has already gone out and an
        // error would suggest that it had not.
        sent.storage_failed = true;
    }
    co_return sent;
}

// What the two message commands need before they look at their arguments:
// the server's current session, then the open profile for the copy.
struct MessageRoute {
    SessionHandle session;
    ProfileHandle database;
};

Result<MessageRoute> message_route(Sessions& sessions, const Profile& profile, std::int64_t id) {
    auto session = session_handle(sessions, id);
    if (!session) {
        return fail(std::move(session).error());
    }
    // Fetching the handle before the send means that an unusable profile stops the command while
    // nothing has been sent. It does not take the database lock, so a busy database does not delay
    // the send.
    auto database = profile_database(profile);
    if (!database) {
        return fail(std::move(database).error());
    }
    return MessageRoute{std::move(session).value(), std::move(database).value()};
}

}  // namespace

asio::awaitable<Result<SentMessage>> send_message(std::int64_t id, std::string target,
                                                  std::string text, Sessions& sessions,
                                                  Profile& profile, Runtime& runtime) {
    auto route = message_route(sessions, profile, id);
    if (!route) {
        co_return fail(std::move(route).error());
    }
    if (!is_list_target(target) || !is_one_line(text)) {
        co_return fail(sentence_error(kEnterTargetAndMessage));
    }
    std::optional<std::string> joined = channel_to_join(target);
    // The target and text are copied into the line, not moved, because the stored copy needs both
    // after the send.
    std::string line = "PRIVMSG " + target + " :" + text;
    // A message gets no local echo, since it is shown from the server's echo or the stored copy.
    // The closing true asks for that echo.
    std::optional<LocalEcho> no_echo;
    auto answer = co_await send_line(route->session, std::move(line), std::move(joined),
                                     std::move(no_echo), true);
    if (!answer) {
        co_return fail(sentence_error(answer.error()));
    }
    if (answer->echo_expected) {
        co_return SentMessage{std::nullopt, false, std::move(answer->nickname), true};
    }
    co_return co_await store_sent_copy(runtime, route->database, id, std::move(target),
                                       std::move(answer->nickname), std::move(text));
}

asio::awaitable<Result<std::optional<SentMessage>>> send_multiline(
    std::int64_t id, std::string target, std::vector<std::string> lines, Sessions& sessions,
    Profile& profile, Runtime& runtime) {
    using Reply = Result<std::optional<SentMessage>>;
    auto route = message_route(sessions, profile, id);
    if (!route) {
        co_return fail(std::move(route).error());
    }
    // Checks the lines, then takes the batch's number, then the length.
    auto answer = co_await send_multiline_message(route->session, target, lines);
    if (!answer) {
        co_return fail(sentence_error(answer.error()));
    }
    // None is no error: the lines could not go out as one message, and the caller gets an empty
    // reply that tells this apart from a refused argument.
    if (!*answer) {
        co_return Reply(std::nullopt);
    }
    SentLine sent = std::move(**answer);
    if (sent.echo_expected) {
        co_return Reply(std::optional<SentMessage>(
            SentMessage{std::nullopt, false, std::move(sent.nickname), true}));
    }
    // The batch is kept as one message with line breaks between its lines: "a" and "b" are stored
    // as "a\nb".
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    auto stored = co_await store_sent_copy(runtime, route->database, id, std::move(target),
                                           std::move(sent.nickname), std::move(text));
    co_return Reply(std::optional<SentMessage>(std::move(stored)));
}

asio::awaitable<Result<void>> send_notice(std::int64_t id, std::string target, std::string text,
                                          Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    // Unlike a message, a notice takes one target only, so "a,b" is refused.
    if (!is_message_target(target) || !is_one_line(text)) {
        co_return fail(sentence_error(kEnterNotice));
    }
    std::optional<std::string> joined = channel_to_join(target);
    // For "bob" and "hi" the session shows an arrow followed by "bob: hi".
    std::optional<LocalEcho> echo = LocalEcho{target, local_echo_text(target, text)};
    std::string line = "NOTICE " + target + " :" + text;
    auto answer =
        co_await send_line(*session, std::move(line), std::move(joined), std::move(echo), true);
    if (!answer) {
        co_return fail(sentence_error(answer.error()));
    }
    co_return ok();
}

asio::awaitable<Result<void>> send_ctcp(std::int64_t id, std::string target, std::string command,
                                        std::string params, Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    if (!is_list_target(target) || !is_ctcp_command(command) || holds_control_character(params)) {
        co_return fail(sentence_error(kEnterCtcp));
    }
    // Upper case is used both on the wire and in the comparisons below, so "ping" and "Action" are
    // recognised too.
    const std::string upper = ascii::to_upper(command);
    // A CTCP PING is answered with its own parameter, so sending the time lets the round trip be
    // worked out from the reply.
    if (upper == "PING" && params.empty()) {
        params = std::to_string(now_millis());
    }
    // Without parameters the body is the bare command, as in "VERSION", with no space after it.
    const std::string body = join_command_args(upper, params);
    std::optional<std::string> joined = channel_to_join(target);
    std::optional<LocalEcho> echo = LocalEcho{target, local_echo_text(target, body)};
    std::string line = "PRIVMSG " + target + " :\x01" + body + "\x01";
    // An action is a message like any other; every other request is shown
    // through its local echo, whatever the server echoes.
    const bool echo_wanted = upper == "ACTION";
    auto answer = co_await send_line(*session, std::move(line), std::move(joined), std::move(echo),
                                     echo_wanted);
    if (!answer) {
        co_return fail(sentence_error(answer.error()));
    }
    co_return ok();
}

}  // namespace vorn
