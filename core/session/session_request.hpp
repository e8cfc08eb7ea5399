// SessionRequest: one request of the command layer to a running session, and
// the session's answer. Whoever wants a line written builds one, puts it on
// the handle's request channel and waits for the one-shot answer; a session
// that ends first drops the answer's sender, which the requester reads as
// the server being disconnected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/irc/session_event.hpp"
#include "core/runtime/oneshot.hpp"

namespace vorn {

inline constexpr std::size_t kRequestChannelCapacity = 64;

inline constexpr std::string_view kServerDisconnected = "The server is disconnected.";

// A line the session wrote for a request.
struct SentLine {
    std::string nickname;  // the session's nickname when it wrote the line
    bool echo_expected = false;

    friend bool operator==(const SentLine&, const SentLine&) = default;
};

// A SentLine, or the sentence of a refusal or a failed write.
using RequestAnswer = Result<SentLine, std::string>;

struct MultilineSize {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
};

struct LocalEcho {
    std::string target;
    std::string text;
};

struct FirstLine {
    std::string nickname;  // skipped when this is our current nickname
    SecretBuffer line;
};

struct TypingUpdate {
    std::string target;
    Typing state = Typing::Active;
};

struct RequiredCapability {
    std::string name;
    std::string refusal;
};

struct SessionRequest {
    std::optional<MultilineSize> multiline_size;
    // Without the final CR LF; lines inside joined by CR LF. A line may hold
    // a channel key or a password for the services, so it is wiped wherever
    // the request ends: written, refused, dropped by a closed channel, given
    // up by a cancelled send or released with a queue nobody reads.
    SecretBuffer line;
    std::optional<std::string> joined_channel;
    std::optional<LocalEcho> local_echo;
    std::optional<FirstLine> first_line;
    std::optional<TypingUpdate> typing_update;
    std::optional<RequiredCapability> capability;
    std::optional<OneshotSender<RequestAnswer>> reply;
    bool echo_wanted = false;
    bool own_mode = false;  // `line` holds our user modes only
};

}  // namespace vorn
