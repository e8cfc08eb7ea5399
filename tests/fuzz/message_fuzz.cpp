// Server lines are outside input: parsing must never crash, and whatever
// parses must format to a line that parses back to the same message. The
// raw parameter splitter and the outgoing-target reader see the same bytes.
// Parsing into a message that held another line gives what a fresh parse
// gives, so the input is also read as two lines into one message. The view
// parser gives the same fields or the same error, fresh and reused.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/irc/message.hpp"
#include "core/irc/session_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)vorn::split_params(line);
    (void)vorn::tagged_message_target(line);
    const auto parsed = vorn::parse_message(line);
    const auto newline = line.find('\n');
    if (newline != std::string_view::npos) {
        vorn::Message reused;
        (void)vorn::parse_message_into(line.substr(0, newline), reused);
        const auto second = line.substr(newline + 1);
        const auto fresh = vorn::parse_message(second);
        const bool into = static_cast<bool>(vorn::parse_message_into(second, reused));
        if (into != fresh.has_value() || !(reused == (fresh ? *fresh : vorn::Message{}))) {
            std::abort();
        }
    }
    vorn::MessageView view;
    const auto viewed = vorn::parse_message_view(line, view);
    if (viewed.has_value() != parsed.has_value() || (!parsed && viewed.error() != parsed.error()) ||
        !(view.to_message() == (parsed ? *parsed : vorn::Message{}))) {
        std::abort();
    }
    if (newline != std::string_view::npos) {
        const auto second = line.substr(newline + 1);
        const auto fresh = vorn::parse_message(second);
        const bool reused = static_cast<bool>(vorn::parse_message_view(second, view));
        if (reused != fresh.has_value() ||
            !(view.to_message() == (fresh ? *fresh : vorn::Message{}))) {
            std::abort();
        }
    }
    if (!parsed) {
        return 0;
    }
    const auto again = vorn::parse_message(vorn::format_message(*parsed));
    if (!again || !(*again == *parsed)) {
        std::abort();
    }
    return 0;
}
