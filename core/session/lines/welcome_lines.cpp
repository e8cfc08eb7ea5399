/*
 * Turns the server's replies about our own registration into session state and events. The welcome
 * stores the nickname, the server time and the registered flag before it emits anything, and the
 * nickname-error handler reads that flag to choose between trying a backup nickname and reporting
 * the failure. Both operator replies end in set_oper. A failed emit or write is handed back to the
 * caller as the outcome.
 */
#include "core/session/lines/welcome_lines.hpp"

#include "core/session/lines/mode_lines.hpp"

namespace vorn {
namespace {

std::string_view nickname_failure_reason(std::uint16_t code) {
    switch (code) {
        case 433:
            return kNicknameInUse;
        case 436:
            return kNicknameCollision;
        default:
            return kNicknameRejected;
    }
}

}  // namespace

boost::asio::awaitable<LineOutcome> run_welcome_sequence(SessionContext& session,
                                                         const std::vector<std::string>& params,
                                                         std::optional<std::int64_t> server_time) {
    bool changed = false;
    // Without parameters the nickname held so far stays. The comparison has to come before the
    // assignment, or no change would ever be noticed.
    if (!params.empty()) {
        changed = params[0] != session.nickname;
        session.nickname = params[0];
    }
    session.welcome_time = server_time;
    session.registered = true;
    SessionEvent connected{ConnectedEvent{}};
    if (auto sent = co_await emit(session, std::move(connected)); !sent) {
        co_return sent;
    }
    if (session.bound_network) {
        SessionEvent bound{BouncerBoundEvent{*session.bound_network}};
        if (auto sent = co_await emit(session, std::move(bound)); !sent) {
            co_return sent;
        }
    }
    if (changed) {
        SessionEvent reported{NicknameChangedEvent{session.nickname}};
        co_return co_await emit(session, std::move(reported));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> handle_server_version(SessionContext& session,
                                                          const Message& message) {
    // In a 004 reply the first parameter is our nickname, the second the server's name and the
    // third its version; a shorter reply is ignored without an error.
    if (message.params.size() < 3) {
        co_return ok<SessionError>();
    }
    SessionEvent reported{ServerVersionEvent{message.params[2]}};
    co_return co_await emit(session, std::move(reported));
}

boost::asio::awaitable<LineOutcome> handle_user_modes(SessionContext& session,
                                                      const Message& message) {
    // "+iwo" gives true, while "+iw" or a missing mode parameter gives false, so this reply can
    // also withdraw the operator status.
    const bool oper =
        message.params.size() >= 2 && message.params[1].find_first_of("oO") != std::string::npos;
    co_return co_await set_oper(session, oper);
}

boost::asio::awaitable<LineOutcome> handle_now_oper(SessionContext& session) {
    co_return co_await set_oper(session, true);
}

boost::asio::awaitable<LineOutcome> handle_nickname_error(SessionContext& session,
                                                          std::uint16_t code,
                                                          const Message& message) {
    // With "a" and "b" waiting, two 433 replies send NICK a and NICK b, and a third one is
    // reported. Code 432 uses up no backup.
    if (code != 432 && !session.registered && !session.alt_nicknames.empty()) {
        const std::string next = std::move(session.alt_nicknames.front());
        session.alt_nicknames.pop_front();
        const std::string line = "NICK " + next + "\r\n";
        co_return co_await write_line(session, line);
    }
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    SessionEvent event{
        NicknameFailedEvent{message.params[1], std::string(nickname_failure_reason(code))}};
    co_return co_await emit(session, std::move(event));
}

}  // namespace vorn
