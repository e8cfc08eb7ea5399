// Translating saved on-connect entries, which the profile hands over as the
// user typed them: never crash, keep delays within 1 to 60 seconds, and never
// put a line break or NUL on a line that the entry did not already hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/irc/slash_command.hpp"

namespace {

bool holds_break(std::string_view text) {
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    const auto step = vorn::translate_command(entry);
    if (const auto* delay = std::get_if<vorn::OnConnectDelay>(&step)) {
        if (delay->duration.count() < 1 || delay->duration.count() > 60) {
            std::abort();
        }
    }
    if (const auto* line = std::get_if<vorn::OnConnectLine>(&step)) {
        if (holds_break(line->line) && !holds_break(entry)) {
            std::abort();
        }
    }
    return 0;
}
