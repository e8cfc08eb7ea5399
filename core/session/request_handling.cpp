/*
 * Carries one request through the session: the typing memory is consulted first, then the request
 * is checked, composed, written and answered, and a local echo may follow. A refusal goes to the
 * requester and still counts as success for the session, while a failed write or event is returned
 * as an error. Texts that may hold secrets are plain strings here, so they are wiped explicitly.
 */
#include "core/session/request_handling.hpp"

#include <string>

#include "core/base/secret_buffer.hpp"
#include "core/session/session_output.hpp"
#include "core/session/typing_memory.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

// The reply slot is cleared after use, so a request is answered at most once and one without a
// slot passes through quietly.
void answer(SessionRequest& request, RequestAnswer reply) {
    if (request.reply) {
        (void)request.reply->send(std::move(reply));  // a requester that left needs nothing
        request.reply.reset();
    }
}

std::optional<std::string> refusal(const SessionContext& session, const SessionRequest& request) {
    if (!session.registered) {
        return std::string(kNotYetConnected);
    }
    if (request.multiline_size) {
        // Without limits from the server every batch is refused. A size equal to the limit passes:
        // with max_lines at 24, 24 lines go and 25 do not.
        const auto& limits = session.multiline_limits;
        if (!limits || request.multiline_size->bytes > limits->max_bytes ||
            request.multiline_size->lines > limits->max_lines) {
            return std::string(kMultilineRefused);
        }
    }
    if (request.capability) {
        if (!acknowledged(session.capabilities, request.capability->name)) {
            return request.capability->refusal;
        }
    }
    // The table is keyed by folded names, so "#Chat" finds the entry "#chat"; an unfolded lookup
    // would miss it.
    if (request.joined_channel &&
        !session.joined_channels.contains(casefold(*request.joined_channel, session.casemapping))) {
        return std::string(kJoinBeforeSending);
    }
    return std::nullopt;
}

// Built in one buffer of the final size, so that no reallocation leaves a
// copy of a secret behind.
std::string compose(const SessionContext& session, const SessionRequest& request) {
    std::string text;
    // With first_line made for "ann", the nickname "ann_" sends both lines, while "Ann" sends only
    // the second.
    if (request.first_line &&
        !names_equal(request.first_line->nickname, session.nickname, session.casemapping)) {
        text.reserve(request.first_line->line.size() + request.line.size() + 4);
        text.append(request.first_line->line).append("\r\n");
    } else if (request.own_mode) {
        // The 8 covers "MODE " with 5 bytes, the space after the nickname and the closing CR LF.
        // The 4 above is two line ends.
        text.reserve(session.nickname.size() + request.line.size() + 8);
        text.append("MODE ").append(session.nickname).append(" ");
    } else {
        text.reserve(request.line.size() + 2);
    }
    text.append(request.line).append("\r\n");
    return text;
}

// A typing notification the typing memory holds back is answered as sent.
bool typing_held_back(SessionContext& session, const TypingUpdate& update) {
    // Read anew for each update, so a changed setting takes effect at once. Missing settings count
    // as typing notifications switched off.
    const TypingConditions conditions{
        .registered = session.registered,
        .message_tags = acknowledged(session.capabilities, "message-tags"),
        .send_typing =
            session.links.settings && settings_snapshot(*session.links.settings).send_typing,
    };
    return !let_typing_through(session.typing, casefold(update.target, session.casemapping),
                               update.state, conditions, SteadyClock::now(), session.limits);
}

// The request's lines may hold a password for the services or a channel key.
struct WipedRequestLines {
    SessionRequest& request;
    ~WipedRequestLines() {
        wipe_string(request.line);
        if (request.first_line) {
            wipe_string(request.first_line->line);
        }
    }
};

}  // namespace

boost::asio::awaitable<Result<void, SessionError>> handle_request(SessionContext& session,
                                                                  SessionRequest request) {
    // Being a local, it is destroyed before the request it refers to, and so wipes the lines on
    // every way out, early returns included.
    const WipedRequestLines wiped{request};
    if (request.typing_update) {
        if (typing_held_back(session, *request.typing_update)) {
            answer(request, SentLine{session.nickname, false});
            co_return ok<SessionError>();
        }
    } else if (!typing_targets_empty(session.typing)) {
        // Also for a message refused below.
        forget_typing_targets(session.typing, request.line, session.casemapping);
    }
    if (auto refused = refusal(session, request)) {
        answer(request, fail(std::move(*refused)));
        co_return ok<SessionError>();
    }
    std::string text = compose(session, request);
    auto written =
        co_await write_to_server(session.transport.writer(), text, session.limits.write_stall);
    // Done before the result is examined, so that a failed write leaves no text behind either.
    wipe_string(text);  // it may hold a password for the services
    if (!written) {
        answer(request, fail(std::string(kCouldNotSend)));
        co_return written;
    }
    // The local echo is published only when no server echo is expected; otherwise the line would
    // show twice.
    const bool echo_expected = session.echo_message && request.echo_wanted;
    answer(request, SentLine{session.nickname, echo_expected});
    if (request.local_echo && !echo_expected) {
        SessionEvent echo =
            system_message_event(request.local_echo->target, request.local_echo->text);
        co_return co_await emit_event(*session.links.events, std::move(echo));
    }
    co_return ok<SessionError>();
}

}  // namespace vorn
