/*
 * Drives a live session by waiting on several sources at once and handing the winner to one
 * handler per turn. Handlers share the SessionContext and report through Outcome, so the first
 * failure ends the loop and becomes its result. Server lines pass through handle_server_line,
 * which updates the ping state that keepalive_step later reads.
 */
#include "core/session/attempt/session_loop.hpp"

#include <variant>

#include "core/runtime/select.hpp"
#include "core/session/lines/server_dispatch.hpp"
#include "core/session/requests/request_handling.hpp"
#include "core/session/running/session_output.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

using Outcome = Result<void, SessionError>;

// The values are positions in the select call of run_main_loop, and ready.index() and std::get
// rely on them. WhoRefresh is 1 because its timer is the second argument, so both lists must
// change together.
enum Source : std::size_t {
    PacedSend,
    WhoRefresh,
    Keepalive,
    Wake,
    WelcomeDeadline,
    Request,
    ServerLineReady,
};

boost::asio::awaitable<Outcome> send_paced(SessionContext& session) {
    auto line = take_paced_line(session.paced);
    if (!line) {
        co_return ok<SessionError>();
    }
    auto written =
        co_await write_to_server(session.transport.writer(), *line, session.limits.write_stall);
    // The pause counts from the end of the write, so a slow write can't make the next line due at
    // once. An empty queue returns earlier and leaves next_send alone.
    session.paced.next_send = SteadyClock::now() + session.limits.paced_period;
    co_return written;
}

boost::asio::awaitable<Outcome> keepalive_step(SessionContext& session) {
    // Three results are possible: a timeout ends the session, a string is the token of a ping to
    // send now, and otherwise nothing is written.
    auto due = next_ping(session.ping, SteadyClock::now(), session.limits.pong_within);
    if (std::holds_alternative<PingTimeout>(due)) {
        co_return fail(SessionError(PingTimeout{}));
    }
    if (const auto* token = std::get_if<std::string>(&due)) {
        co_return co_await write_to_server(session.transport.writer(), ping_line(*token),
                                           session.limits.write_stall);
    }
    co_return ok<SessionError>();
}

}  // namespace

boost::asio::awaitable<Outcome> handle_server_line(SessionContext& session,
                                                   const ServerLine& line) {
    // Each skipped line gets its own event, so skipped = 3 emits three before the line itself is
    // dispatched.
    for (std::uint32_t i = 0; i < line.skipped; ++i) {
        SessionEvent report = system_message_event("*", std::string(kSkippedLineText));
        auto sent = co_await emit_event(*session.links.events, std::move(report));
        if (!sent) {
            co_return sent;
        }
    }
    // The arrival time is taken before the dispatch, which may suspend for a while.
    note_server_line(session.ping, line.message, SteadyClock::now(), session.limits.ping_after);
    co_return co_await dispatch_server_message(session, line.message, line.text);
}

boost::asio::awaitable<Outcome> run_main_loop(SessionContext& session) {
    // Fixed once before the loop, so lines arriving before registration can't push it back.
    const auto welcome_deadline = SteadyClock::now() + session.limits.welcome;
    for (;;) {
        const bool registered = session.registered;
        // Before registration only the welcome deadline, requests and server lines can win;
        // afterwards the timers and the wake-up replace the deadline.
        auto ready = co_await select(
            when(registered && !session.paced.queue.empty(), reached(session.paced.next_send)),
            when(registered && !session.away_notify, reached(session.paced.next_who_refresh)),
            when(registered, reached(session.ping.deadline)),
            when(registered, notified(session.links.wake)),
            when(!registered, reached(welcome_deadline)), received(session.links.requests),
            received(session.transport.lines()));
        Outcome handled;
        switch (ready.index()) {
            case PacedSend:
                handled = co_await send_paced(session);
                break;
            case WhoRefresh:
                queue_who_refresh(session.paced, session.casemapping, session.joined_channels,
                                  session.channel_members, SteadyClock::now(),
                                  session.limits.who_refresh);
                break;
            case Keepalive:
                handled = co_await keepalive_step(session);
                break;
            case Wake:
                wake_keepalive(session.ping, SteadyClock::now());
                break;
            case WelcomeDeadline:
                co_return fail(SessionError(
                    RegistrationError::of(RegistrationError::Kind::RegistrationTimeout)));
            case Request: {
                auto request = std::get<Request>(std::move(ready));
                if (!request) {
                    co_return ok<SessionError>();  // every handle is gone
                }
                handled = co_await handle_request(session, std::move(*request));
                break;
            }
            case ServerLineReady: {
                auto item = std::get<ServerLineReady>(std::move(ready));
                // An empty item means the line channel has ended, while an item holding an error
                // carries the reader's own failure.
                if (!item) {
                    co_return fail(SessionError(ConnectionEnded{}));
                }
                if (!*item) {
                    co_return fail(session_error_from(std::move(*item).error()));
                }
                handled = co_await handle_server_line(session, **item);
                break;
            }
            default:
                break;
        }
        if (!handled) {
            co_return handled;
        }
    }
}

}  // namespace vorn
