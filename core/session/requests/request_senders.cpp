/*
 * Gives the command layer its ways to send: each checks its input, packs it into a SessionRequest
 * and waits in send_request for the session's answer. Raw lines and joins go through send_line,
 * while lines that depend on a capability go to send_request directly with that condition
 * attached. Text is put into a SecretBuffer before it is queued, since it may hold a password or
 * key. Failures come back as sentences to show.
 */
#include "core/session/requests/request_senders.hpp"

#include <utility>

#include "core/base/secret_buffer.hpp"
#include "core/base/utf8.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/net/capabilities.hpp"

namespace vorn {
namespace {

RequestAnswer disconnected() {
    return fail(std::string(kServerDisconnected));
}

// Keeps only success or the failure sentence, for callers that have no use for the SentLine.
Result<void, std::string> without_line(RequestAnswer answer) {
    if (!answer) {
        return fail(std::move(answer).error());
    }
    return {};
}

// Decodes a whole code point rather than one byte, so white space outside ASCII counts too. Text
// without a first code point gives false.
bool starts_with_white_space(std::string_view line) {
    std::size_t offset = 0;
    const auto first = utf8::next_code_point(line, offset);
    return first && utf8::is_white_space(*first);
}

}  // namespace

// Queues the request with one end of a one-shot channel and waits on the other. The handle is held
// by reference and has to outlive the wait. No text is checked here, which lets a multiline batch
// with its inner line breaks pass.
boost::asio::awaitable<RequestAnswer> send_request(SessionHandle& handle, SessionRequest request) {
    auto [reply, answer] = make_oneshot<RequestAnswer>();
    request.reply.emplace(std::move(reply));
    if (auto queued = co_await handle.request_sender.send(std::move(request)); !queued) {
        co_return disconnected();
    }
    auto received = co_await answer.receive();
    if (!received) {
        co_return disconnected();  // the session ended before it answered
    }
    co_return std::move(*received);
}

boost::asio::awaitable<RequestAnswer> send_line(SessionHandle& handle, SecretBuffer line,
                                                std::optional<std::string> joined_channel,
                                                std::optional<LocalEcho> local_echo,
                                                bool echo_wanted) {
    // A line of exactly the limit passes; the CR LF that the session adds is not counted. Length
    // is checked first, so a long text with a line break is reported as too long.
    if (line.size() > kMaxRequestLineBytes) {
        co_return fail(std::string(kMessageTooLong));
    }
    // A line break inside the text would make the server read two commands where the caller meant
    // one.
    if (line_scan::holds_forbidden_byte(line.view())) {
        co_return fail(std::string(kEnterOneLine));
    }
    SessionRequest request;
    request.line = std::move(line);
    request.joined_channel = std::move(joined_channel);
    request.local_echo = std::move(local_echo);
    request.echo_wanted = echo_wanted;
    co_return co_await send_request(handle, std::move(request));
}

// Not a coroutine: the text is taken over before anything is suspended.
boost::asio::awaitable<RequestAnswer> send_line(SessionHandle& handle, std::string line,
                                                std::optional<std::string> joined_channel,
                                                std::optional<LocalEcho> local_echo,
                                                bool echo_wanted) {
    return send_line(handle, SecretBuffer::take(line), std::move(joined_channel),
                     std::move(local_echo), echo_wanted);
}

boost::asio::awaitable<Result<void, std::string>> request_connection(SessionHandle& handle,
                                                                     std::string line,
                                                                     std::string_view capability,
                                                                     std::string_view refusal) {
    // Taken over before the check, so that a refused line is held in a SecretBuffer as well.
    SecretBuffer taken = SecretBuffer::take(line);
    if (line_scan::holds_forbidden_byte(taken.view())) {
        co_return fail(std::string(kEnterOneLine));
    }
    SessionRequest request;
    request.line = std::move(taken);
    // The session tests the capability when it handles the request, not here, and answers with
    // this sentence if the server has not acknowledged it.
    request.capability = RequiredCapability{std::string(capability), std::string(refusal)};
    co_return without_line(co_await send_request(handle, std::move(request)));
}

boost::asio::awaitable<Result<void, std::string>> send_bouncer_line(SessionHandle& handle,
                                                                    std::string line) {
    co_return co_await request_connection(handle, std::move(line), kBouncerNetworksCapability,
                                          kBouncerRefusal);
}

boost::asio::awaitable<Result<void, std::string>> send_raw_line(SessionHandle& handle,
                                                                std::string_view line) {
    // A line of white space only starts with white space too.
    if (line.empty() || starts_with_white_space(line) || line_scan::holds_forbidden_byte(line)) {
        co_return fail(std::string(kEnterOneLine));
    }
    SecretBuffer taken(line);
    // No channel is required, no local echo is published and no server echo is promised for a raw
    // line.
    co_return without_line(
        co_await send_line(handle, std::move(taken), std::nullopt, std::nullopt, false));
}

boost::asio::awaitable<Result<void, std::string>> send_join(SessionHandle& handle,
                                                            std::string_view channel,
                                                            std::string_view key) {
    if (!is_channel_name(channel)) {
        co_return fail(std::string(kEnterChannelName));
    }
    // An empty key means a channel without one and must skip these tests, as front() needs a
    // character. "a,b" is refused because JOIN would read it as two keys.
    if (!key.empty() &&
        (!is_single_token(key) || key.front() == ':' || key.find(',') != std::string_view::npos)) {
        co_return fail(std::string(kEnterChannelKey));
    }
    // Built in place, so that no temporary copy of the key is left unwiped.
    SecretBuffer line("JOIN ");
    line.append(channel);
    if (!key.empty()) {
        line.append(" ");
        line.append(key);
    }
    co_return without_line(
        co_await send_line(handle, std::move(line), std::nullopt, std::nullopt, false));
}

// A comma would address several targets, and a leading colon would turn the rest of the line into
// one trailing parameter, so "#a,#b" and ":ann" both give false.
bool is_message_target(std::string_view target) {
    return is_single_token(target) && target.front() != ':' &&
           target.find(',') == std::string_view::npos;
}

}  // namespace vorn
