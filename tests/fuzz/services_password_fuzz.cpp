// The text of our own lines is the user's, and the server's echo of it comes
// back from the server; both are masked before they are stored. Masking must
// never crash, keeps every line of the text, and masking a masked text again
// changes nothing, so no part of a password can be left for a second look to
// find. The line a notice leaves ("→ target: text") is masked exactly as its
// text is, and masking any system line twice changes nothing either.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/irc/services_password.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The target up to the first NUL, the text after it.
    const std::size_t cut = input.find('\0');
    const std::string_view target = input.substr(0, cut);
    const std::string_view text =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    if (const auto line = vorn::mask_local_echo(target, text)) {
        const auto again = vorn::mask_local_echo(target, *line);
        if (!again || *again != *line) {
            std::abort();
        }
    }
    const auto masked = vorn::mask_services_password(target, text);
    if (vorn::mask_local_echo(target, vorn::local_echo_text(target, text)) !=
        (masked ? std::optional(vorn::local_echo_text(target, *masked)) : std::nullopt)) {
        std::abort();
    }
    if (!masked) {
        return 0;
    }
    if (std::count(masked->begin(), masked->end(), '\n') !=
            std::count(text.begin(), text.end(), '\n') ||
        masked->find(vorn::kMaskedPassword) == std::string::npos) {
        std::abort();
    }
    const auto again = vorn::mask_services_password(target, *masked);
    if (!again || *again != *masked) {
        std::abort();
    }
    return 0;
}
