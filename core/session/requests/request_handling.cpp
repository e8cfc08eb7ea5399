/*
 * Takes a request from the command layer through the session's state and out to the server. Typing
 * updates may end early in the typing memory; the rest pass the refusal checks, become one text
 * and are written, and the requester hears the result. Refusals leave the session running, whereas
 * a failed write or event is returned as an error. Lines and composed text stay in SecretBuffers,
 * so no wiping step appears here.
 */
#include "core/session/requests/request_handling.hpp"

#include <string>

#include "core/base/secret_buffer.hpp"
#include "core/session/running/session_output.hpp"
#include "core/session/running/typing_memory.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

// Clearing the slot makes a second call harmless, and a request that carries no slot is simply not
// answered.
void answer(SessionRequest& request, RequestAnswer reply) {
    if (request.reply) {
        (void)request.reply->send(std::move(reply));  // a requester that left needs nothing
        request.reply.reset();
    }
}

// The first failed check decides the sentence, so before the welcome the requester hears about the
// connection whatever else is wrong. An empty result lets the request pass.
std::optional<std::string> refusal(const SessionContext& session, const SessionRequest& request) {
    if (!session.registered) {
        return std::string(kNotYetConnected);
    }
    if (request.multiline_size) {
        const auto& limits = session.multiline_limits;
        // Both limits are inclusive, and a server that gave none has every batch refused.
        if (!limits || request.multiline_size->bytes > limits->max_bytes ||
            request.multiline_size->lines > limits->max_lines) {
            return std::string(kMultilineRefused);
        }
    }
    // The refusal sentence comes with the request, so the session needs no knowledge of what the
    // capability is for.
    if (request.capability) {
        if (!acknowledged(session.capabilities, request.capability->name)) {
            return request.capability->refusal;
        }
    }
    if (request.joined_channel &&
        !session.joined_channels.contains(casefold(*request.joined_channel, session.casemapping))) {
        return std::string(kJoinBeforeSending);
    }
    return std::nullopt;
}

// The lines as written, wiped like the request's own (they may hold a
// password for the services).
SecretBuffer compose(const SessionContext& session, const SessionRequest& request) {
    SecretBuffer text;
    // The first line is skipped once we hold its nickname, compared under the session's
    // casemapping. The choice is made at writing time because the nickname may have changed since
    // the request was built.
    if (request.first_line &&
        !names_equal(request.first_line->nickname, session.nickname, session.casemapping)) {
        text.append(request.first_line->line.view());
        text.append("\r\n");
    } else if (request.own_mode) {
        text.append("MODE ");
        text.append(session.nickname);
        text.append(" ");
    }
    text.append(request.line.view());
    text.append("\r\n");
    return text;
}

// A typing notification the typing memory holds back is answered as sent.
bool typing_held_back(SessionContext& session, const TypingUpdate& update) {
    const TypingConditions conditions{
        .registered = session.registered,
        .message_tags = acknowledged(session.capabilities, "message-tags"),
        .send_typing =
            session.links.settings && settings_snapshot(*session.links.settings).send_typing,
    };
    // The target is folded so that "Ann" and "ann" share one entry in the typing memory.
    return !let_typing_through(session.typing, casefold(update.target, session.casemapping),
                               update.state, conditions, SteadyClock::now(), session.limits);
}

}  // namespace

boost::asio::awaitable<Result<void, SessionError>> handle_request(SessionContext& session,
                                                                  SessionRequest request) {
    // Runs ahead of the checks: an update that is held back never reaches refusal, and one that is
    // let through is checked and written like any other line.
    if (request.typing_update) {
        if (typing_held_back(session, *request.typing_update)) {
            answer(request, SentLine{session.nickname, false});
            co_return ok<SessionError>();
        }
    } else if (!typing_targets_empty(session.typing)) {
        // Also for a message refused below.
        forget_typing_targets(session.typing, request.line.view(), session.casemapping);
    }
    if (auto refused = refusal(session, request)) {
        answer(request, fail(std::move(*refused)));
        co_return ok<SessionError>();
    }
    // Kept as a local because the write below only gets a view of it and may suspend; the text has
    // to live until the write is done.
    const SecretBuffer text = compose(session, request);
    auto written = co_await write_to_server(session.transport.writer(), text.view(),
                                            session.limits.write_stall);
    // The requester gets a sentence and the caller the error itself, so the answer must go out
    // before returning.
    if (!written) {
        answer(request, fail(std::string(kCouldNotSend)));
        co_return written;
    }
    // An echo is promised only if the session has echoes on and the request asked for one. The two
    // cases exclude each other, so a line is not shown twice.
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
