/*
 * Works through the steps that follow a connection in a fixed order: warnings, NickServ, rejoined
 * channels, then the configured commands. Each line travels to the session as a SessionRequest,
 * and the task waits for its answer before it takes the next step. Failures of the NickServ step
 * and of the commands become "On connect: ..." messages in the journal. The command loop stops
 * early once the session has closed or the journal takes no more events.
 */
#include "core/session/on_connect_task.hpp"

#include <utility>
#include <variant>

#include "core/base/secret_buffer.hpp"
#include "core/irc/names.hpp"
#include "core/irc/slash_command.hpp"
#include "core/session/connection_start.hpp"

namespace vorn {
namespace {

// An IRC line has 512 bytes including CR LF; the session adds those two, so they are not counted
// here.
inline constexpr std::size_t kMaxLineBytes = 510;
// Lower than the line limit because the session puts "MODE <nickname> " in front: 400 bytes of
// modes and 6 for the word and spaces leave 104 for the nickname.
inline constexpr std::size_t kMaxUserModesBytes = 400;

// The length 3 must be given, since a view made from the literal alone would end at its leading
// NUL and match nothing.
bool holds_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// Puts the request on the session's channel and waits for the answer.
asio::awaitable<RequestAnswer> put_request(SessionHandle& session, SessionRequest request) {
    // The reply end travels with the request and the answer end stays here. A request that cannot
    // be queued and a reply end dropped without an answer both read as a disconnect.
    auto [reply, answer] = make_oneshot<RequestAnswer>();
    request.reply.emplace(std::move(reply));
    auto queued = co_await session.request_sender.send(std::move(request));
    if (!queued) {
        co_return fail(std::string(kServerDisconnected));
    }
    auto answered = co_await answer.receive();
    if (!answered) {
        co_return fail(std::string(kServerDisconnected));
    }
    co_return std::move(*answered);
}

asio::awaitable<Result<void, std::string>> put_line(SessionHandle& session, std::string line) {
    if (line.size() > kMaxLineBytes) {
        co_return fail(std::string("Message is too long for this server."));
    }
    SessionRequest request;
    request.line = std::move(line);
    auto answer = co_await put_request(session, std::move(request));
    if (!answer) {
        co_return fail(std::move(answer.error()));
    }
    co_return ok<std::string>();
}

asio::awaitable<Result<void, std::string>> join_channel(SessionHandle& session,
                                                        std::string_view channel,
                                                        std::string_view key) {
    if (!is_channel_name(channel)) {
        co_return fail(std::string("Enter a valid channel name."));
    }
    if (key.empty()) {
        std::string line = "JOIN " + std::string(channel);
        co_return co_await put_line(session, std::move(line));
    }
    // The key has to stay one JOIN parameter: a space would begin another, a leading colon marks a
    // trailing parameter and a comma separates two keys. The empty key has already returned, so
    // front() has a character to read.
    if (!is_single_token(key) || key.front() == ':' || key.find(',') != std::string_view::npos) {
        co_return fail(std::string("Enter a channel key without spaces or commas."));
    }
    std::string line = "JOIN " + std::string(channel) + " " + std::string(key);
    co_return co_await put_line(session, std::move(line));
}

asio::awaitable<Result<void, std::string>> send_user_line(SessionHandle& session,
                                                          std::string_view line) {
    std::string copy(line);
    co_return co_await put_line(session, std::move(copy));
}

// The NickServ step; the failure sentence, if any.
asio::awaitable<std::optional<std::string>> identify(SessionHandle& session,
                                                     const NickServLogin& login, bool regain) {
    auto request = nickserv_identify_request(login, regain);
    if (!request) {
        co_return std::move(request.error());
    }
    // A good answer means that the session wrote the line; what NickServ replies to it is not
    // looked at here.
    auto answer = co_await put_request(session, std::move(*request));
    if (!answer) {
        co_return std::move(answer.error());
    }
    co_return std::nullopt;
}

// Only the modes are sent, with own_mode set, and the session adds the nickname it holds at the
// moment of writing: "+i" becomes "MODE ann +i" for the nickname "ann".
asio::awaitable<Result<void, std::string>> set_user_modes(SessionHandle& session,
                                                          std::string modes) {
    if (modes.empty() || modes.size() > kMaxUserModesBytes || holds_line_break_or_nul(modes)) {
        co_return fail(std::string(kInvalidUserModes));
    }
    SessionRequest request;
    request.line = std::move(modes);
    request.own_mode = true;
    auto answer = co_await put_request(session, std::move(request));
    if (!answer) {
        co_return fail(std::move(answer.error()));
    }
    co_return ok<std::string>();
}

}  // namespace

// Builds the request without sending it. A line break in the account or password would end the
// line early and turn the rest into a command of its own, so both are checked before any text is
// joined.
Result<SessionRequest, std::string> nickserv_identify_request(const NickServLogin& login,
                                                              bool regain) {
    if (!is_valid_nickname(login.account) || holds_line_break_or_nul(login.account)) {
        return fail(std::string(kInvalidNickServAccount));
    }
    if (holds_line_break_or_nul(login.password.view())) {
        return fail(std::string(kNickServPasswordUnsendable));
    }
    SecretBuffer credentials(login.account);
    credentials.append(" ");
    credentials.append(login.password.view());
    SessionRequest request;
    // Room for a full line is reserved first, so a line within the limit is built without a
    // reallocation that would leave a copy of the password in freed memory.
    request.line.reserve(kMaxLineBytes + 1);
    request.line.append("NICKSERV IDENTIFY ").append(credentials.view());
    // The command takes 18 bytes, which leaves 492 for account, space and password. The REGAIN
    // line below is two bytes shorter and needs no check of its own.
    if (request.line.size() > kMaxLineBytes) {
        wipe_string(request.line);
        return fail(std::string(kNickServPasswordTooLong));
    }
    if (regain) {
        std::string line;
        line.reserve(kMaxLineBytes + 1);
        line.append("NICKSERV REGAIN ").append(credentials.view());
        // The account doubles as the nickname to compare with: the session sends this line ahead
        // of the other only while its own nickname differs.
        request.first_line = FirstLine{login.account, std::move(line)};
    }
    return request;
}

// Yields false when the journal did not take the event, which the command loop uses as its signal
// to stop.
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
        // When the session has closed, a failed send is merely a sign of that and is not reported
        // as a NickServ problem.
        if (failure && !session_closed(session)) {
            const std::string report = "NickServ identification was not sent: " + *failure;
            (void)co_await report_on_connect_error(report, inputs.journal);
        }
        // The login is dropped as soon as it has been used, since delays among the commands can
        // keep this task running much longer. The channel keys below are dropped for the same
        // reason.
        inputs.nickserv.reset();
    }
    // A refused join shows through the server's own reply.
    for (const auto& channel : inputs.rejoin) {
        (void)co_await join_channel(session, channel.channel, channel.key.view());
    }
    inputs.rejoin.clear();
    for (const auto& entry : inputs.on_connect) {
        std::optional<std::string> failure;
        auto step = translate_command(entry);
        if (auto* refused = std::get_if<OnConnectError>(&step)) {
            failure = std::move(refused->message);
        } else if (const auto* pause = std::get_if<OnConnectDelay>(&step)) {
            // The wait also ends when the session does, and the remaining commands are then left
            // out.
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
            auto sent = co_await send_user_line(session, std::get<OnConnectLine>(step).line);
            if (!sent) {
                failure = std::move(sent.error());
            }
        }
        // Checked before the report, so a command that failed because the session closed leaves no
        // message.
        if (session_closed(session)) {
            co_return;
        }
        // A failed command is reported and the loop goes on with the next entry; only a failed
        // report ends it.
        if (failure && !co_await report_on_connect_error(*failure, inputs.journal)) {
            co_return;
        }
    }
}

}  // namespace vorn
