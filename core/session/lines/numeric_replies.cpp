/*
 * Routes numeric replies. handle_numeric first takes out the join refusals, then sends known codes
 * to their own handlers, and leaves the rest to fallback, which reports errors and WHOIS replies
 * and drops other codes. The first parameter of a numeric is our own nickname, so the channel or
 * nickname concerned is read from the second, after a check that it is there.
 */
#include "core/session/lines/numeric_replies.hpp"

#include <algorithm>
#include <array>

#include "core/session/lines/channel_replies.hpp"
#include "core/session/lines/membership_lines.hpp"
#include "core/session/lines/support_lines.hpp"
#include "core/session/lines/welcome_lines.hpp"
#include "core/session/running/typing_memory.hpp"

namespace vorn {
namespace {

// Codes that are reported as errors although they lie outside 400 to 599.
constexpr std::array<std::uint16_t, 9> kErrorsOutsideRange = {691, 696, 712, 713, 714,
                                                              716, 723, 734, 902};
// 401 and 402 are also error codes, so one such reply can yield both a ServerErrorEvent and a
// WhoisEvent.
constexpr std::array<std::uint16_t, 19> kWhoisReplies = {
    276, 301, 307, 310, 311, 312, 313, 317, 318, 319, 320, 330, 335, 338, 378, 379, 401, 402, 671};

template <std::size_t N>
bool listed(const std::array<std::uint16_t, N>& codes, std::uint16_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool is_error_code(std::uint16_t code) {
    return (code >= 400 && code <= 599) || listed(kErrorsOutsideRange, code);
}

boost::asio::awaitable<LineOutcome> join_failed(SessionContext& session, std::string_view reason,
                                                const Message& message) {
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    // The reason is copied into a string, so the event does not depend on the view passed in.
    SessionEvent reported{JoinFailedEvent{message.params[1], std::string(reason)}};
    co_return co_await emit(session, std::move(reported));
}

// Being told that we are not on a channel means our record of it is wrong, so the pending names,
// the members and the joined mark go before the failure is reported. All three are found by the
// folded name, while the event carries the name as the server wrote it.
boost::asio::awaitable<LineOutcome> part_failed(SessionContext& session, const Message& message) {
    if (message.params.size() < 2) {
        co_return ok<SessionError>();
    }
    const std::string& channel = message.params[1];
    const std::string key = folded(session, channel);
    session.pending_names.erase(key);
    // The state drops the channel's members with it.
    session.channel_members.erase(key);
    session.joined_channels.erase(key);
    SessionEvent reported{PartFailedEvent{channel, std::string(kNotOnChannel)}};
    co_return co_await emit(session, std::move(reported));
}

// Joins the parameters between our nickname and the closing text: "me", "#c", "No such channel"
// gives "#c". Writing i + 1 < size instead of subtracting keeps an empty list from wrapping
// around.
std::string context_of(const std::vector<std::string>& params) {
    std::string context;
    for (std::size_t i = 1; i + 1 < params.size(); ++i) {
        if (i > 1) {
            context += ' ';
        }
        context += params[i];
    }
    return context;
}

boost::asio::awaitable<LineOutcome> fallback(SessionContext& session, std::uint16_t code,
                                             const Message& message) {
    const auto& params = message.params;
    // A 401/404 soon after a typing notification to that target answers the
    // notification, not anything the user did: it is not shown.
    const bool typing_refusal = (code == 401 || code == 404) && params.size() >= 2 &&
                                note_typing_refused(session.typing, folded(session, params[1]),
                                                    SteadyClock::now(), session.limits);
    if (is_error_code(code) && !typing_refusal) {
        // The last parameter is the text for people; without parameters both the context and the
        // text are empty.
        SessionEvent error{ServerErrorEvent{code, context_of(params),
                                            params.empty() ? std::string() : params.back()}};
        if (auto sent = co_await emit(session, std::move(error)); !sent) {
            co_return sent;
        }
    }
    if (listed(kWhoisReplies, code) && params.size() >= 2) {
        // Our own nickname is left out. The size check above keeps begin() + 1 and params[1]
        // valid.
        SessionEvent whois{WhoisEvent{params[1], code,
                                      std::vector<std::string>(params.begin() + 1, params.end())}};
        co_return co_await emit(session, std::move(whois));
    }
    co_return ok<SessionError>();
}

}  // namespace

// These codes are taken out before the switch in handle_numeric, so they never reach fallback and
// yield no ServerErrorEvent. The views point to string literals and stay valid.
std::optional<std::string_view> join_failure_reason(std::uint16_t code) {
    switch (code) {
        case 403:
            return "This channel does not exist.";
        case 405:
            return "You have joined too many channels.";
        case 471:
            return "This channel is full.";
        case 473:
            return "This channel requires an invitation.";
        case 474:
            return "You are banned from this channel.";
        case 475:
            return "The channel key is incorrect or missing.";
        case 476:
            return "The channel name is not valid on this server.";
        default:
            return std::nullopt;
    }
}

// Accepts exactly three ASCII digits, so the result is at most 999 and fits the type. "433" gives
// 4 * 100 + 3 * 10 + 3.
std::optional<std::uint16_t> numeric_code(std::string_view command) {
    if (command.size() != 3 ||
        !std::all_of(command.begin(), command.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((command[0] - '0') * 100 + (command[1] - '0') * 10 +
                                      (command[2] - '0'));
}

boost::asio::awaitable<LineOutcome> handle_numeric(SessionContext& session, std::uint16_t code,
                                                   const Message& message,
                                                   const LineContext& line) {
    // Must come before the switch: 403, 405, 471 and 473 to 476 also lie in the error range, and
    // fallback would report them as general errors instead of join failures.
    if (auto reason = join_failure_reason(code)) {
        co_return co_await join_failed(session, *reason, message);
    }
    switch (code) {
        case 1:
            co_return co_await run_welcome_sequence(session, message.params, line.server_time);
        case 5:
            co_return co_await handle_isupport(session, message);
        case 432:
        case 433:
        case 436:
            co_return co_await handle_nickname_error(session, code, message);
        case 442:
            co_return co_await part_failed(session, message);
        case 4:
            co_return co_await handle_server_version(session, message);
        case 221:
            co_return co_await handle_user_modes(session, message);
        case 381:
            co_return co_await handle_now_oper(session);
        case 352:
            co_return co_await handle_who_reply(session, message);
        case 315:
            co_return co_await handle_end_of_who(session, message);
        // The three listing codes share one plain function that is not awaited, so the outcome
        // returned here is always success.
        case 321:
        case 322:
        case 323:
            handle_channel_listing(session, code, message);
            co_return ok<SessionError>();
        case 324:
            co_return co_await handle_channel_modes_reply(session, message);
        case 331:
        case 332:
            co_return co_await handle_topic_reply(session, code, message);
        // 367, 348 and 346 each bring one entry of a list, and 368, 349 and 347 end the same
        // lists. The letter tells the shared handlers which list is meant, so it must match
        // between an entry code and its end code.
        case 367:
            handle_mode_list_entry(session, U'b', message);
            co_return ok<SessionError>();
        case 348:
            handle_mode_list_entry(session, U'e', message);
            co_return ok<SessionError>();
        case 346:
            handle_mode_list_entry(session, U'I', message);
            co_return ok<SessionError>();
        case 368:
            co_return co_await handle_end_of_mode_list(session, U'b', message);
        case 349:
            co_return co_await handle_end_of_mode_list(session, U'e', message);
        case 347:
            co_return co_await handle_end_of_mode_list(session, U'I', message);
        case 353:
            co_return co_await handle_names_reply(session, message);
        case 366:
            co_return co_await handle_end_of_names(session, message);
        // A code without a handler ends up here, so a new case above also takes that code away
        // from the error and WHOIS reports.
        default:
            co_return co_await fallback(session, code, message);
    }
}

}  // namespace vorn
