/*
 * Sends the set-up traffic of a fresh registration one step at a time, awaiting each answer before
 * the next step begins. The NickServ step and the saved commands hand back a failure sentence, and
 * run_on_connect() turns it into a system line in the journal. Before doing so it checks that the
 * session is still open, so a disconnect does not show up as a failed command. A refused command
 * does not stop those after it; a closed session or journal does.
 */
#include "core/session/supervision/on_connect_task.hpp"

#include <utility>
#include <variant>

#include "core/base/secret_buffer.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/irc/slash_command.hpp"
#include "core/session/requests/request_senders.hpp"
#include "core/session/supervision/connection_start.hpp"

namespace vorn {
namespace {

inline constexpr std::size_t kMaxUserModesBytes = 400;

// The NickServ step; the failure sentence, if any.
asio::awaitable<std::optional<std::string>> identify(SessionHandle& session,
                                                     const NickServLogin& login, bool regain) {
    // The login is checked while the request is built, so a refused one sends nothing and its
    // sentence comes back like a send error.
    auto request = nickserv_identify_request(login, regain);
    if (!request) {
        co_return std::move(request.error());
    }
    auto answer = co_await send_request(session, std::move(*request));
    if (!answer) {
        co_return std::move(answer.error());
    }
    co_return std::nullopt;
}

asio::awaitable<Result<void, std::string>> set_user_modes(SessionHandle& session,
                                                          std::string modes) {
    // An empty text, more than 400 bytes or a forbidden byte is refused before a request exists;
    // exactly 400 bytes still passes.
    if (modes.empty() || modes.size() > kMaxUserModesBytes ||
        line_scan::holds_forbidden_byte(modes)) {
        co_return fail(std::string(kInvalidUserModes));
    }
    SessionRequest request;
    request.line = SecretBuffer::take(modes);
    // The line holds the modes alone, without a command word; this flag tells such a request from
    // a ready-made line.
    request.own_mode = true;
    auto answer = co_await send_request(session, std::move(request));
    if (!answer) {
        co_return fail(std::move(answer.error()));
    }
    co_return ok<std::string>();
}

}  // namespace

Result<SessionRequest, std::string> nickserv_identify_request(const NickServLogin& login,
                                                              bool regain) {
    // The account is also the nickname to regain, so it has to pass as a nickname even when
    // `regain` is off.
    if (!is_valid_nickname(login.account) || line_scan::holds_forbidden_byte(login.account)) {
        return fail(std::string(kInvalidNickServAccount));
    }
    if (line_scan::holds_forbidden_byte(login.password.view())) {
        return fail(std::string(kNickServPasswordUnsendable));
    }
    SecretBuffer credentials(login.account);
    credentials.append(" ");
    credentials.append(login.password.view());
    SessionRequest request;
    request.line = SecretBuffer("NICKSERV IDENTIFY ");
    request.line.append(credentials.view());
    // This one check covers the regain line too: with the same credentials, "NICKSERV REGAIN " is
    // two bytes shorter than "NICKSERV IDENTIFY ". A 3-byte account and a 10-byte password give
    // lines of 30 and 32 bytes.
    if (request.line.size() > kMaxRequestLineBytes) {
        return fail(std::string(kNickServPasswordTooLong));
    }
    if (regain) {
        SecretBuffer line("NICKSERV REGAIN ");
        line.append(credentials.view());
        request.first_line = FirstLine{login.account, std::move(line)};
    }
    return request;
}

asio::awaitable<bool> report_on_connect_error(std::string_view text,
                                              Sender<SessionEvent>& journal) {
    SessionEvent report{MessageEvent{"*", "*", "On connect: " + std::string(text), std::nullopt,
                                     std::nullopt, false}};
    co_return static_cast<bool>(co_await journal.send(std::move(report)));
}

asio::awaitable<void> run_on_connect(OnConnectInputs inputs) {
    SessionHandle& session = inputs.session;
    for (const auto& warning : inputs.warnings) {
        (void)co_await report_on_connect_error(warning, inputs.journal);
    }
    if (inputs.nickserv) {
        auto failure = co_await identify(session, *inputs.nickserv, inputs.regain);
        // Once the session has ended, the failure is only a consequence of that and is not
        // reported.
        if (failure && !session_closed(session)) {
            const std::string report = "NickServ identification was not sent: " + *failure;
            (void)co_await report_on_connect_error(report, inputs.journal);
        }
        // Drops this task's copy of the password now, since the commands below may pause for a
        // long time. The rejoin list with its channel keys is cleared early in the same way.
        inputs.nickserv.reset();
    }
    // A refused join shows through the server's own reply.
    for (const auto& channel : inputs.rejoin) {
        (void)co_await send_join(session, channel.channel, channel.key.view());
    }
    inputs.rejoin.clear();
    for (const auto& entry : inputs.on_connect) {
        std::optional<std::string> failure;
        auto step = translate_command(entry);
        // A command that cannot be translated only sets the failure text; it is reported below and
        // the loop goes on.
        if (auto* refused = std::get_if<OnConnectError>(&step)) {
            failure = std::move(refused->message);
        } else if (const auto* pause = std::get_if<OnConnectDelay>(&step)) {
            if (co_await select_on_connect_delay(session, pause->duration) ==
                DelayOutcome::session_ended) {
                co_return;
            }
        } else if (auto* modes = std::get_if<OnConnectUserModes>(&step)) {
            auto sent = co_await set_user_modes(session, std::move(modes->modes));
            if (!sent) {
                failure = std::move(sent.error());
            }
        } else {
            auto sent = co_await send_raw_line(session, std::get<OnConnectLine>(step).line);
            if (!sent) {
                failure = std::move(sent.error());
            }
        }
        // Comes before the report on purpose: a send that failed because the session closed ends
        // the task silently.
        if (session_closed(session)) {
            co_return;
        }
        // Without a failure nothing is sent. A false report means the journal is closed, so no
        // later failure could be shown either.
        if (failure && !co_await report_on_connect_error(*failure, inputs.journal)) {
            co_return;
        }
    }
}

}  // namespace vorn
