// Sending several lines as one message: an IRCv3 "draft/multiline" batch,
// built whole here and checked by the session against the limits the server
// advertised. When the lines cannot go as one batch the caller hears
// "nothing" and sends them its own way.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/session/session_handle.hpp"
#include "core/session/session_request.hpp"

namespace vorn {

inline constexpr std::string_view kEnterTargetAndMessage = "Enter a valid target and message.";

// The reference number of the next batch: every batch of the process gets
// its own, the first being 1.
std::uint64_t next_multiline_batch_number();

struct MultilineBatch {
    std::string text;  // the batch lines joined by CR LF, none after the last
    MultilineSize size;
};

// The batch "ml{number}" carrying `lines` to `target`; none when one of the
// lines, sent alone as "PRIVMSG {target} :{line}", would pass 510 bytes.
std::optional<MultilineBatch> build_multiline_batch(std::string_view target,
                                                    const std::vector<std::string>& lines,
                                                    std::uint64_t number);

// A SentLine; nothing when the lines cannot go as one message on this
// server; or the refusal or failure sentence.
boost::asio::awaitable<Result<std::optional<SentLine>, std::string>> send_multiline_message(
    SessionHandle& handle, std::string_view target, const std::vector<std::string>& lines);

}  // namespace vorn
