// Tag sections, server-time texts and typing values come from servers and
// other clients. A tag section either parses or is refused by name; every
// server-time that reads writes back to a text that reads the same, and
// every time that is written reads back when its year has four digits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/irc/message.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/typing.hpp"

namespace {

constexpr std::int64_t kFirstFourDigitYear = -62'167'219'200'000;
constexpr std::int64_t kLastFourDigitYear = 253'402'300'799'999;

void check_time_written(std::int64_t millis) {
    const auto read = vorn::parse_server_time(vorn::format_server_time(millis));
    const bool four_digits = millis >= kFirstFourDigitYear && millis <= kLastFourDigitYear;
    if (four_digits ? read != millis : read.has_value()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto message = vorn::parse_message("@" + std::string(text) + " TAGMSG #a");
    if (message) {
        for (const auto& tag : message->tags) {
            (void)vorn::parse_typing(tag.value);
            (void)vorn::client_tag_denied(tag.value, tag.key);
        }
    }

    if (const auto millis = vorn::parse_server_time(text)) {
        const auto back = vorn::parse_server_time(vorn::format_server_time(*millis));
        if (back != millis) {
            std::abort();
        }
    }
    if (size >= sizeof(std::int64_t)) {
        std::int64_t millis = 0;
        std::memcpy(&millis, data, sizeof millis);
        check_time_written(millis);
        check_time_written(millis % (kLastFourDigitYear + 1));
    }

    (void)vorn::parse_typing(text);
    const auto comma = text.find('\0');
    (void)vorn::client_tag_denied(
        text.substr(0, comma), comma == std::string_view::npos ? "typing" : text.substr(comma + 1));
    return 0;
}
