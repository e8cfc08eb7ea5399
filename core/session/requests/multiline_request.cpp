/*
 * Sends several lines as one message. The lines are checked, built into a single batch text with
 * its size, and given to the session as one request, so the batch is written whole. A line that is
 * too long and a refusal over the server's limits both come back as an empty success, which tells
 * the caller to send the lines another way; other failures come back as a sentence.
 */
#include "core/session/requests/multiline_request.hpp"

#include <atomic>

#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/session/requests/request_handling.hpp"
#include "core/session/requests/request_senders.hpp"

namespace vorn {
namespace {

std::atomic<std::uint64_t> g_next_batch_number{1};

bool valid_message(std::string_view target, const std::vector<std::string>& lines) {
    if (!is_message_target(target) || lines.empty()) {
        return false;
    }
    for (const auto& line : lines) {
        if (line.empty() || line_scan::holds_forbidden_byte(line)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::uint64_t next_multiline_batch_number() {
    // Relaxed order is enough because only the number itself must be unique; no other data is
    // handed over through the counter.
    return g_next_batch_number.fetch_add(1, std::memory_order_relaxed);
}

std::optional<MultilineBatch> build_multiline_batch(std::string_view target,
                                                    const std::vector<std::string>& lines,
                                                    std::uint64_t number) {
    const std::string reference = "ml" + std::to_string(number);
    const std::string to_target = " PRIVMSG " + std::string(target) + " :";
    MultilineBatch batch;
    batch.text = "BATCH +" + reference + " draft/multiline " + std::string(target);
    for (const auto& line : lines) {
        // The same line as a plain message, without its "@batch=" tag.
        if (to_target.size() - 1 + line.size() > kMaxRequestLineBytes) {
            return std::nullopt;
        }
        batch.text += "\r\n@batch=" + reference + to_target + line;
        batch.size.bytes += line.size();
    }
    batch.text += "\r\nBATCH -" + reference;
    batch.size.lines = lines.size();
    // "ab" and "cde" count as 2 + 3 + 1 = 6 bytes. The check for empty keeps the unsigned
    // subtraction from wrapping around.
    if (!lines.empty()) {
        batch.size.bytes += lines.size() - 1;  // one per line break
    }
    return batch;
}

boost::asio::awaitable<Result<std::optional<SentLine>, std::string>> send_multiline_message(
    SessionHandle& handle, std::string_view target, const std::vector<std::string>& lines) {
    using Answer = Result<std::optional<SentLine>, std::string>;
    if (!valid_message(target, lines)) {
        co_return fail(std::string(kEnterTargetAndMessage));
    }
    auto batch = build_multiline_batch(target, lines, next_multiline_batch_number());
    if (!batch) {
        co_return Answer(std::nullopt);
    }
    SessionRequest request;
    request.line = SecretBuffer::take(batch->text);
    request.multiline_size = batch->size;
    // Only a channel needs the session's membership check; for a nickname the field stays unset.
    if (has_channel_prefix(target)) {
        request.joined_channel = std::string(target);
    }
    request.echo_wanted = true;
    auto answer = co_await send_request(handle, std::move(request));
    if (answer) {
        co_return Answer(std::optional<SentLine>(std::move(*answer)));
    }
    // The refusal arrives as plain text, so it is recognised by comparison with the very constant
    // the session answers with.
    if (answer.error() == kMultilineRefused) {
        co_return Answer(std::nullopt);
    }
    co_return fail(std::move(answer).error());
}

}  // namespace vorn
