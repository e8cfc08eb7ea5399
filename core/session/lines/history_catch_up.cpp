/*
 * Carries the catch-up between the server, the profile and session.catch_up, which holds the queue
 * and the open requests. An entry point asks the profile if it has to, passes the result to a
 * function that updates that state, and writes the one line this returns, if there is one. Lookups
 * run on the blocking pool, and the tasks hold copies of what they need while the coroutine waits.
 */
#include "core/session/lines/history_catch_up.hpp"

#include "core/base/ascii.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/session_lines.hpp"
#include "core/journal/task_answer.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "core/session/history/catch_up_state.hpp"

namespace vorn {
namespace {

CatchUpSettings settings_of(const SessionContext& session) {
    return CatchUpSettings{session.casemapping, session.history_limit, session.msgref_msgid};
}

// No line means there is nothing to ask, which counts as success.
boost::asio::awaitable<LineOutcome> write_request(SessionContext& session,
                                                  std::optional<std::string> line) {
    if (!line) {
        co_return ok<SessionError>();
    }
    co_return co_await write_line(session, *line);
}

// Both are needed: the lookup says where the stored lines end, and the server must accept that
// point as a timestamp.
bool is_catch_up_time(const SessionContext& session) {
    return session.history_lookup && session.msgref_timestamp;
}

boost::asio::awaitable<LineOutcome> end_of_motd(SessionContext& session) {
    CatchUpState& state = session.catch_up;
    if (!state.targets_requested && is_catch_up_time(session)) {
        // Set before the first wait and kept whatever the answer is, so a second end of the MOTD
        // does not ask again. If catch-up is not possible yet, the flag stays unset and a later
        // one may still try.
        state.targets_requested = true;
        auto task = [lookup = session.history_lookup] {
            return db_task_catch_up_server_buffer(lookup);
        };
        const auto answer = co_await answer_of(session.blocking_pool, std::move(task));
        // A profile with nothing stored still asks, since the server may know conversations it
        // lacks. Only a failed lookup or saving turned off stops the request.
        if (answer && answer->kind != CatchUp::Kind::SavingOff) {
            auto written =
                co_await write_line(session, targets_request(now_millis(), session.history_limit));
            if (!written) {
                co_return written;
            }
        }
    }
    // Independent of the history part, so the networks are listed even when no targets were asked
    // for. A failed write above returns before this.
    if (session.bouncer_control && !state.networks_listed) {
        state.networks_listed = true;
        co_return co_await write_line(session, kListNetworksLine);
    }
    co_return ok<SessionError>();
}

}  // namespace

boost::asio::awaitable<LineOutcome> catch_up_before_dispatch(SessionContext& session,
                                                             const Message& message) {
    if (message.command == "376" || message.command == "422") {
        co_return co_await end_of_motd(session);
    }
    // The first parameter of a FAIL names the refused command. The answer to write may be the next
    // request in the queue.
    if (message.command == "FAIL" && !message.params.empty() &&
        ascii::equals_ignoring_case(message.params[0], "CHATHISTORY")) {
        co_return co_await write_request(
            session, history_request_failed(session.catch_up, settings_of(session)));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> catch_up_channel(SessionContext& session,
                                                     const std::string& channel) {
    if (!is_catch_up_time(session)) {
        co_return ok<SessionError>();
    }
    auto task = [lookup = session.history_lookup, channel] {
        return db_task_catch_up_buffer(lookup, channel);
    };
    const auto answer = co_await answer_of(session.blocking_pool, std::move(task));
    if (!answer) {
        co_return ok<SessionError>();
    }
    co_return co_await write_request(
        session, channel_history_request(session.catch_up, channel, *answer, settings_of(session)));
}

boost::asio::awaitable<LineOutcome> catch_up_targets(SessionContext& session,
                                                     std::vector<HistoryTarget> targets) {
    // Stays empty without a lookup or after a failed one; the queue function below is called all
    // the same.
    std::vector<CatchUpTarget> selected;
    if (session.history_lookup) {
        std::vector<CatchUpTarget> asked;
        for (auto& target :
             private_targets(std::move(targets), session.casemapping, session.nickname)) {
            asked.push_back(CatchUpTarget{std::move(target.name), target.latest});
        }
        // Mutable because the names are moved out when the task runs, so it can use them once.
        auto task = [lookup = session.history_lookup, asked = std::move(asked)]() mutable {
            return db_task_catch_up_targets(lookup, std::move(asked));
        };
        auto answer = co_await answer_of(session.blocking_pool, std::move(task));
        if (answer) {
            selected = std::move(*answer);
        }
    }
    co_return co_await write_request(
        session, queue_catch_up(session.catch_up, std::move(selected), settings_of(session)));
}

boost::asio::awaitable<LineOutcome> catch_up_batch_ended(SessionContext& session,
                                                         const HistoryBatch& batch) {
    co_return co_await write_request(
        session, history_batch_ended(session.catch_up, batch, settings_of(session)));
}

}  // namespace vorn
